// The program recording at a short interval, for the tests that kill it: the real window on the
// offscreen platform in the folder given, the system clock, recording on at SECONDS (0.05 unless
// given) as if connected, and the interval box rewritten every 50 ms so the settings file is
// written all the time too. It runs until it is killed.
//
//   quvo_fault_recorder FOLDER [SECONDS]

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "app/main_window.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: quvo_fault_recorder FOLDER [SECONDS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quvo::ProgramState state;
    const quvo::SystemClock clock;
    quvo::MainWindow window(state, {QString::fromLocal8Bit(argv[1]), QStringLiteral("quvo-meter")},
                            clock);
    window.onWindowCreated();

    quvo::Controls& c = window.controls();
    c.外形框1.setFillColour(quvo::kIndicatorConnected);
    c.记录数据选择框.setChecked(1);
    const std::string seconds = argc == 3 ? argv[2] : "0.05";
    const std::string longForm = seconds + "0";
    c.秒.setText(seconds);

    // Both texts mean the same, so the tick keeps its period while Seconds is written again and
    // again.
    QTimer rewrite;
    bool inLongForm = false;
    QObject::connect(&rewrite, &QTimer::timeout, [&] {
        inLongForm = !inLongForm;
        c.秒.setText(inLongForm ? longForm : seconds);
    });
    rewrite.start(50);
    return app.exec();
}
