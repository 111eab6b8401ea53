#pragma once
// What pressing the design's controls does, said by name, for the code that drives the meter
// without a window (the recorder, a test run). The window's bindings keep the design's names.

#include <QString>

#include "state/controls.hpp"
#include "state/program_state.hpp"

namespace quvo {

class ControlActions {
  public:
    ControlActions(Controls& controls, const ProgramState& state) : c_(controls), s_(state) {}

    // Connect (按钮1): opens the port, or tries again.
    void connect() { c_.按钮1.click(); }

    // Timers (按钮2) pressed only when it would change something: the elapsed clock and the
    // integrators start from their present totals, or stop and keep them.
    void startTimers() {
        if (s_.timingActive == 0) {
            c_.按钮2.click();
        }
    }
    void stopTimers() {
        if (s_.timingActive != 0) {
            c_.按钮2.click();
        }
    }

    // The record box (记录数据选择框), ticked or unticked: the logging tick starts at the
    // interval while connected, or recording ends.
    bool recording() const { return c_.记录数据选择框.checked() != 0; }
    void startRecording() {
        if (!recording()) {
            c_.记录数据选择框.click();
        }
    }
    void stopRecording() {
        if (recording()) {
            c_.记录数据选择框.click();
        }
    }
    // The box turns red with its tooltip saying why, while records do not reach the day's file.
    Control& recordingSwitch() { return c_.记录数据选择框; }
    bool recordingFailing() const { return c_.记录数据选择框.alert(); }
    QString recordingProblem() const { return c_.记录数据选择框.toolTip(); }

    // The logging tick (时钟2) and the chart's once-a-second sampler (时钟3), counted afresh.
    bool loggingTickRunning() const { return c_.时钟2.isRunning(); }
    void restartLoggingTick() { c_.时钟2.restart(); }
    void restartChartSampler() { c_.时钟3.restart(); }

  private:
    Controls& c_;
    const ProgramState& s_;
};

}  // namespace quvo
