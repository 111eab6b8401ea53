#pragma once
// The meter program's single window: its controls, the parts of the program that work on them,
// and the binding of every control event to its handler.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "meter/meter.hpp"

namespace quvo {

struct ProgramState;
class Clock;
class EditBoxView;
class FitLater;
class RunDialog;

class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kOuterWidth = 683;
    static constexpr int kFullHeight = 622;
    static constexpr int kCompactHeight = 355;
    static constexpr int kMaxHeight = 32627;

    // What the window does before its first frame. AllAtOnce: the labels and readouts fit
    // their fonts to their texts as they are made, and the log writer's thread starts with the
    // window. FirstFrameFirst (the program): the fitting waits until the window is on the
    // screen, just before its first frame is painted (when painting would load the faces
    // anyway), and the log writer's thread and the search for a run a crash cut short until
    // that frame is shown.
    enum class Start { AllAtOnce, FirstFrameFirst };

    // Builds the window centred on the primary screen and every control in its design state.
    // No handler runs while this happens; 时钟2 counts from here on.
    MainWindow(ProgramState& state, ProgramPaths paths, const Clock& clock,
               Start start = Start::AllAtOnce);
    ~MainWindow() override;

    // Created event: zero the accumulators, style, curves, settings, height.
    void onWindowCreated();
    // Work that the first frame need not wait for runs once that frame is on the screen: the
    // search for a cut-short run and the log writer's thread start if they wait (the events
    // taken so far wait with it), then each `work` in the order given. At once where the first
    // frame was shown already.
    void afterFirstFrame(std::function<void()> work);
    // The standard controls' look, which the created event sets; start-up sets it before the
    // window is built.
    static void useClassicLook();
    // Right button pressed over the window's free surface: toggles the chart area.
    void onWindowRightClick();

    // The outer height, title bar and frame included, as the window's height operation reads
    // and writes it. Drawn, the compact and full windows may differ from it by a few pixels where
    // the frame is not the one the design counted on (see applyGeometry).
    int outerHeight() const { return outerHeight_; }
    void setOuterHeight(int height);

    Meter& meter() { return meter_; }
    Controls& controls() { return meter_.controls(); }
    ProgramState& state() { return meter_.state(); }
    Settings& settings() { return meter_.settings(); }
    SerialPort& port() { return meter_.port(); }
    Connection& connection() { return meter_.connection(); }
    FrameAssembler& assembler() { return meter_.assembler(); }
    FrameDecoder& decoder() { return meter_.decoder(); }
    ElapsedClock& elapsedClock() { return meter_.elapsedClock(); }
    Curves& curves() { return meter_.curves(); }
    ChartSampler& sampler() { return meter_.sampler(); }
    LogTick& logTick() { return meter_.logTick(); }
    DailyLogWriter& logWriter() { return meter_.logWriter(); }

    // Brings every edit box's pending text to the screen now.
    void flushViews();

    // Ctrl+T: the test run's dialog, made at the first call and kept.
    RunDialog& openRunDialog();
    RunDialog* runDialog() const { return runDialog_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyGeometry();
    void firstFrameShown();

    Start start_;
    Meter meter_;
    RunDialog* runDialog_ = nullptr;

    int outerHeight_ = kFullHeight;
    std::vector<EditBoxView*> editViews_;
    int rangeRowTop_ = 0;
    int chartBottom_ = 0;
    QPoint designTopLeft_;
    QMargins appliedFrame_;
    std::unique_ptr<FitLater> fitLater_;  // the views that wait for the first frame
    bool firstPaint_ = true;
    bool firstFrameShown_ = false;
    std::vector<std::function<void()>> afterFirstFrame_;
};

}  // namespace quvo
