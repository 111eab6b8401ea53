#pragma once
// The meter program's single window: its controls, the parts of the program that work on them,
// and the binding of every control event to its handler.

#include <QWidget>
#include <memory>
#include <vector>

#include "accumulate/integrator.hpp"
#include "chart/curves.hpp"
#include "chart/sampling.hpp"
#include "link/connection.hpp"
#include "link/frame_assembler.hpp"
#include "link/frame_decoder.hpp"
#include "link/serial_port.hpp"
#include "log/logging_tick.hpp"
#include "state/controls.hpp"
#include "state/settings.hpp"

namespace quvo {

struct ProgramState;
class Clock;
class EditBoxView;

class MainWindow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kOuterWidth = 683;
    static constexpr int kFullHeight = 622;
    static constexpr int kCompactHeight = 355;
    static constexpr int kMaxHeight = 32627;

    // Builds the window centred on the primary screen and every control in its design state.
    // No handler runs while this happens; 时钟2 counts from here on.
    MainWindow(ProgramState& state, ProgramPaths paths, const Clock& clock);
    ~MainWindow() override;

    // Created event: zero the accumulators, style, curves, settings, height.
    void onWindowCreated();
    // Right button pressed over the window's free surface: toggles the chart area.
    void onWindowRightClick();

    // The outer height, title bar and frame included.
    int outerHeight() const { return outerHeight_; }
    void setOuterHeight(int height);

    Controls& controls() { return c_; }
    ProgramState& state() { return state_; }
    Settings& settings() { return settings_; }
    SerialPort& port() { return 端口1_; }
    Connection& connection() { return connection_; }
    FrameAssembler& assembler() { return assembler_; }
    FrameDecoder& decoder() { return decoder_; }
    ElapsedClock& elapsedClock() { return elapsedClock_; }
    Curves& curves() { return curves_; }
    ChartSampler& sampler() { return sampler_; }
    LogTick& logTick() { return logTick_; }

    // Brings every edit box's pending text to the screen now.
    void flushViews();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void bindHandlers();
    void applyGeometry();

    ProgramState& state_;
    Controls c_;
    Settings settings_;
    SerialPort 端口1_;
    FrameDecoder decoder_;
    FrameAssembler assembler_;
    Connection connection_;
    ElapsedClock elapsedClock_;
    Curves curves_;
    ChartSampler sampler_;
    LogTick logTick_;

    int outerHeight_ = kFullHeight;
    std::vector<EditBoxView*> editViews_;
    QPoint designTopLeft_;
    QMargins appliedFrame_;
};

}  // namespace quvo
