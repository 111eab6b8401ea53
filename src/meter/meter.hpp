#pragma once
// The meter program without its window: every control's state, the settings, the serial port
// and the procedures that work on them, with every control event bound to its handler. The
// window shows it; a program without a display runs it as it is.

#include <QObject>
#include <functional>
#include <memory>

#include "accumulate/integrator.hpp"
#include "chart/curves.hpp"
#include "chart/sampling.hpp"
#include "link/connection.hpp"
#include "link/frame_assembler.hpp"
#include "link/frame_decoder.hpp"
#include "link/serial_port.hpp"
#include "log/log_writer.hpp"
#include "log/logging_tick.hpp"
#include "meter/control_actions.hpp"
#include "meter/meter_events.hpp"
#include "meter/meter_presence.hpp"
#include "meter/run_recovery.hpp"
#include "meter/test_run.hpp"
#include "state/controls.hpp"
#include "state/settings.hpp"

namespace quvo {

struct ProgramState;
class Clock;

class Meter {
  public:
    // Every control in its design state and every handler bound; nothing runs yet but 时钟2.
    // `owner` parents the serial port's Qt objects. The day's files go into `logFolder` (by
    // default the settings file's folder); the log writer's thread starts at once, or with Later
    // at logWriter().start() or the first record.
    Meter(ProgramState& state, ProgramPaths paths, const Clock& clock, QObject* owner,
          const QString& logFolder = {},
          DailyLogWriter::Start logStart = DailyLogWriter::Start::Now);
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;
    ~Meter();

    // What start-up does once everything exists: zero the accumulators and the frame count, set
    // up the curves, load the settings (or write the defaults), which sets the logging tick; and
    // start the search for a run a crash cut short, or with Later at searchForInterruptedRun()
    // (or stop(), or waitForInterruptedRun()).
    enum class RunSearch { Now, Later };
    void onCreated(RunSearch search = RunSearch::Now);
    void searchForInterruptedRun();

    // Ends the program's work at once: no more ticks, the port closed; the records still waiting
    // go into the day's file (the destructor waits for that).
    void stop();

    Controls& controls() { return c_; }
    // The design's controls pressed by what they do.
    ControlActions& actions() { return actions_; }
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
    DailyLogWriter& logWriter() { return logWriter_; }
    const DailyLogWriter& logWriter() const { return logWriter_; }
    // Whether the meter is there now, and why not.
    MeterPresence& presence() { return presence_; }
    MeterEvents& events() { return events_; }
    TestRun& testRun() { return testRun_; }
    // The run a crash cut short, finished off the window's thread after onCreated(), if there
    // was one; onInterruptedRun runs once it is (with nothing when there was none).
    const std::optional<RunEnded>& interruptedRun() const { return interruptedRun_; }
    std::function<void(const std::optional<RunEnded>&)> onInterruptedRun;
    // Waits until that is done (for tests and a program that must know before it goes on).
    void waitForInterruptedRun();

  private:
    void bindHandlers();

    ProgramState& state_;
    Controls c_;
    ControlActions actions_;
    Settings settings_;
    SerialPort 端口1_;
    FrameDecoder decoder_;
    FrameAssembler assembler_;
    Connection connection_;
    ElapsedClock elapsedClock_;
    Curves curves_;
    ChartSampler sampler_;
    DailyLogWriter logWriter_;  // made before the tick that hands it records, gone after it
    LogTick logTick_;
    MeterPresence presence_;
    MeterEvents events_;
    TestRun testRun_;
    QString logFolder_;
    const Clock& clock_;
    std::optional<RunEnded> interruptedRun_;
    std::unique_ptr<RunRecovery> recovery_;
    bool searchWaiting_ = false;  // onCreated(Later) until the search starts
    LocalTime createdAt_;         // the search reads the events as they stood then
};

}  // namespace quvo
