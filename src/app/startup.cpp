#include "app/startup.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/main_window.hpp"
#include "app/side_thread.hpp"
#include "app/window_icon.hpp"
#include "link/stop_signals.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"
#include "text/option_table.hpp"

namespace quvo {

namespace {

QString iconPath() {
    return QStringLiteral(":/quvo-meter.pixels");
}

// The window's command line: --help alone, everything else is chosen in the window (and Qt's own
// options, such as -style, go to the application).
OptionTable windowOptions(const QString& program) {
    OptionTable table;
    table.program = program;
    table.description = QStringLiteral(
        "Shows, charts and records the readings of a bench DC power meter on a serial line, in a "
        "window. Everything is chosen in the window; its choices are kept in the settings file "
        "beside the executable.");
    OptionRow help{{QStringLiteral("h"), QStringLiteral("help")},
                   {},
                   QStringLiteral("Show this help and exit.")};
    help.showsHelp = true;
    table.rows = {help};
    table.sections = {
        {QStringLiteral("Files"),
         {{program + QStringLiteral(".ini"),
           QStringLiteral("The settings beside the executable: port, baud rate, parity, interval, "
                          "chart, note.")},
          {QStringLiteral("QUVO<year><month><day>.csv"),
           QStringLiteral("The day's records beside it, newest first, while recording is on.")},
          {QStringLiteral("QUVO<year><month><day>.events"),
           QStringLiteral("What happened to the link and the runs, one JSON line each.")}}}};
    return table;
}

// Qt's messages while the application connects to the display: kept back, and when no platform
// can start (no display, none that answers), replaced by one line of our own before Qt aborts.
QtMessageHandler qtHandler = nullptr;
QList<std::pair<QtMsgType, QString>> startMessages;
QString programName;

void startMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        startMessages.append({type, text});
        return;
    }
    // The first message says what went wrong ("could not connect to display :9").
    const QString why = startMessages.isEmpty() ? text : startMessages.constFirst().second;
    const QByteArray line =
        QStringLiteral(
            "%1: no display to show the window on (%2); it runs in a desktop session, "
            "quvo-record records without one\n")
            .arg(programName, why.simplified())
            .toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
    (void)context;
    std::_Exit(1);
}

}  // namespace

int runProgram(int argc, char** argv) {
    programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    for (int k = 1; k < argc; ++k) {
        const std::string_view word = argv[k];
        if (word == "--help" || word == "-h") {
            const QByteArray help = helpText(windowOptions(programName)).toLocal8Bit();
            std::fwrite(help.constData(), 1, static_cast<std::size_t>(help.size()), stdout);
            return 0;
        }
    }
    // Font configuration needs no display: it starts while the application connects to one.
    SideThread fontConfiguration(startFontConfiguration);
    qtHandler = qInstallMessageHandler(startMessage);
    QApplication app(argc, argv);
    // Connected: what Qt said meanwhile goes out as it would have.
    qInstallMessageHandler(qtHandler);
    for (const auto& [type, text] : std::as_const(startMessages)) {
        qt_message_output(type, QMessageLogContext(), text);
    }
    startMessages.clear();
    // Before the controls exist, so that they are polished once, in the look they keep.
    MainWindow::useClassicLook();
    fontConfiguration.wait();

    // The settings file and the logs lie beside the executable.
    const QFileInfo executable(QCoreApplication::applicationFilePath());
    const ProgramPaths paths{executable.absolutePath(), executable.fileName()};
    QDir::setCurrent(paths.directory);

    // IEEE arithmetic without traps: a zero current gives an infinite resistance, not a signal.
    std::fesetenv(FE_DFL_ENV);

    // The program-wide variables exist before the window and are released after it.
    ProgramState state;
    const SystemClock clock;
    int exitCode = 0;
    {
        MainWindow window(state, paths, clock, MainWindow::Start::FirstFrameFirst);
        // A logout, a shutdown or a closed terminal closes the window as Esc does.
        StopSignals stopSignals;
        stopSignals.onStop = [&window](int) { window.close(); };
        window.onWindowCreated();
        // The icon's 256 KiB go to the window system after the first frame, not before the map.
        window.afterFirstFrame([] {
            WindowIcon windowIcon(iconPath(), readIcon(iconPath()));
            QApplication::setWindowIcon(windowIcon.icon());
            windowIcon.letGo();  // the window system has its own copy now
        });
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}

}  // namespace quvo
