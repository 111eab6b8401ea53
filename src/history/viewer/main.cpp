// quvo-history: the meter's day's files on a zoomable time plot, or exported without a window.
#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <cstdio>
#include <variant>

#include "history/viewer/command_line.hpp"
#include "history/viewer/history_window.hpp"
#include "history/viewer/run_listing.hpp"
#include "history/viewer/run_summary.hpp"

int main(int argc, char** argv) {
    using namespace quvo::history;
    // The options first, before any display is opened: a bad one is exit 2, also with no display.
    QStringList arguments;
    for (int k = 0; k < argc; ++k) {
        arguments << QString::fromLocal8Bit(argv[k]);
    }
    const auto parsed = parseOptions(arguments);
    if (const auto* end = std::get_if<EndAtOnce>(&parsed)) {
        if (end->exitCode == kExitOk) {
            QTextStream(stdout) << end->text;
        } else {
            // Errors carry the program's name, as every other message of the program does.
            QTextStream(stderr) << "quvo-history: " << end->text << '\n';
        }
        return end->exitCode;
    }
    const Options& options = std::get<Options>(parsed);
    // An export draws without a window: it must work with no display at all.
    if (options.summary) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runSummary(options, out, err);
    }
    if ((options.exporting() || options.runs) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quvo-history"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quvo-meter.png")));
    if (options.runs) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runRunsListing(options, out, err);
    }
    if (!options.report.isEmpty()) {
        QTextStream err(stderr);
        return runReport(options, err);
    }
    if (options.exporting()) {
        QTextStream err(stderr);
        return runExport(options, err);
    }
    HistoryWindow window;
    window.openFiles(filesToOpen(options));
    window.show();
    return QApplication::exec();
}
