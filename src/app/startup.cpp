#include "app/startup.hpp"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <cfenv>
#include <utility>

#include "app/main_window.hpp"
#include "app/side_thread.hpp"
#include "app/window_icon.hpp"
#include "link/stop_signals.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"

namespace quvo {

namespace {

QString iconPath() {
    return QStringLiteral(":/quvo-meter.pixels");
}

}  // namespace

int runProgram(int argc, char** argv) {
    // Font configuration needs no display: it starts while the application connects to one.
    SideThread fontConfiguration(startFontConfiguration);
    QApplication app(argc, argv);
    QImage icon;
    SideThread iconReading([&icon] { icon = readIcon(iconPath()); });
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
        MainWindow window(state, paths, clock);
        // A logout, a shutdown or a closed terminal closes the window as Esc does.
        StopSignals stopSignals;
        stopSignals.onStop = [&window](int) { window.close(); };
        window.onWindowCreated();
        iconReading.wait();
        WindowIcon windowIcon(iconPath(), std::move(icon));
        QApplication::setWindowIcon(windowIcon.icon());
        window.show();
        windowIcon.letGo();  // the window system has its own copy now
        exitCode = app.exec();
    }
    return exitCode;
}

}  // namespace quvo
