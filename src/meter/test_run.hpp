#pragma once
// A test run on the live meter: it starts with the recording (the recorder) or with Start (the
// window's run dialog), samples the readouts at every logging tick, checks its stop conditions
// with every decoded reading, and when one holds ends the run within that reading: the last
// record goes in, the elapsed clock stops so that mWh and mAh keep their values at the crossing,
// recording stops, and the result file is written.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "files/atomic_file.hpp"
#include "log/daily_log.hpp"
#include "meter/control_actions.hpp"
#include "run/condition.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"
#include "state/clock.hpp"

namespace quvo {

struct Controls;
struct ProgramState;
class Clock;
class LogTick;
class MeterPresence;
struct PresenceStatus;
class MeterEvents;

struct RunPlan {
    QString name;
    std::vector<run::Condition> conditions;
    std::vector<run::Condition> warnings;  // given as they come to hold; the run goes on
    QString resultPath;                    // empty: QUVO-run-<start>.json in `folder`
    QString folder;
};

struct RunEnded {
    run::RunResult result;
    QString path;
    WriteOutcome written;
};

class TestRun : public QObject {
    Q_OBJECT

  public:
    TestRun(Controls& controls, ProgramState& state, LogTick& tick, const Clock& clock,
            const MeterPresence& presence, MeterEvents& events);

    bool running() const { return figures_.has_value(); }
    // Whether a warning of the run stands (given, its condition not yet broken for its hold).
    bool warningStanding() const { return warn_.anyStanding(); }
    // From this moment: the integrators' present totals are the run's zero.
    void start(RunPlan plan);
    // From the instant of a record already taken (the recorder's first), which is the run's
    // first record: the zero is taken at its instant, before it.
    void startAtRecord(RunPlan plan, const LocalTime& time, const dailylog::Readings& readings);
    // Ends the run for a reason that is no condition (stopped by hand, program stopped). The
    // last record goes in as at a crossing. Nothing when no run is on.
    void stop(const QString& reason);

    // The meter's side, bound by the meter: each decoded reading, each record taken (its time
    // and texts as they go into the day's file), each change of the meter's presence (at the
    // reading it was seen at), each logging tick.
    void readingDecoded();
    void recordTaken(const LocalTime& time, const dailylog::Readings& readings);
    void presenceChanged(const LocalTime& time, const PresenceStatus& status);
    void logTicked();

    // The figures so far, and the plan; only while running.
    run::Figures figures() const;
    const RunPlan& plan() const { return plan_; }

  signals:
    // With each sample of a run that goes on, and once at its end.
    void sampled();
    void finished(const RunEnded& ended);
    // With each warning given, after its event is written.
    void warned(const run::GivenWarning& given);

  private:
    QString resultPath(qint64 startedMsecs) const;
    run::Sample sampleNow(bool fromReading) const;
    run::Observation observe(const run::Sample& now) const;
    void begin(RunPlan plan, const run::Sample& zero, const LocalTime& at);
    void checkWarnings(const run::Observation& now);
    void finish(const QString& reason);

    Controls& c_;
    ControlActions controls_;
    LogTick& tick_;
    const Clock& clock_;
    const MeterPresence& presence_;
    MeterEvents& events_;
    RunPlan plan_;
    run::StopConditions stop_;
    run::WarningConditions warn_;
    std::vector<run::GivenWarning> given_;
    std::optional<run::RunFigures> figures_;
    std::optional<LocalTime> lastRecord_;  // the time of the run's newest record
    bool recordThisTick_ = false;
    bool finishing_ = false;
};

}  // namespace quvo
