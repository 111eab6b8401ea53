// The program recording at a short interval, for the tests that kill it: the real window on the
// offscreen platform in the folder given, the system clock, recording on at "0.05" seconds as if
// connected, and the interval box rewritten every 50 ms so the settings file is written all the
// time too. It runs until it is killed.
//
//   quvo_fault_recorder FOLDER

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/main_window.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quvo_fault_recorder FOLDER\n");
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
    c.秒.setText("0.05");

    // Both texts mean 50 ms, so the tick keeps its period while Seconds is written again and again.
    QTimer rewrite;
    bool longForm = false;
    QObject::connect(&rewrite, &QTimer::timeout, [&] {
        longForm = !longForm;
        c.秒.setText(longForm ? "0.050" : "0.05");
    });
    rewrite.start(50);
    return app.exec();
}
