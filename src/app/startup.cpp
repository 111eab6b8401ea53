#include "app/startup.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <cfenv>

#include "app/font_config_start.hpp"
#include "app/main_window.hpp"
#include "link/stop_signals.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"

namespace quvo {

namespace {

// The icon is a PNG of the program's own, read as one: a reader left to find the format asks
// every image plug-in whether it can read the file first, which loads each of them (and the SVG
// and JPEG libraries behind them).
QIcon programIcon() {
    QImageReader reader(QStringLiteral(":/quvo-meter.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}

}  // namespace

int runProgram(int argc, char** argv) {
    FontConfigStart fontConfig;
    QApplication app(argc, argv);
    QApplication::setWindowIcon(programIcon());
    // Before the controls exist, so that they are polished once, in the look they keep.
    MainWindow::useClassicLook();
    fontConfig.wait();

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
        MainWindow window(state, paths, clock);
        // A logout, a shutdown or a closed terminal closes the window as Esc does.
        StopSignals stopSignals;
        stopSignals.onStop = [&window](int) { window.close(); };
        window.onWindowCreated();
        window.show();
        exitCode = app.exec();
    }
    return exitCode;
}

}  // namespace quvo
