/*
 * Carries a test run from its run-start event to its result file and run-stop event. begin() sets
 * up the conditions and the figures from a zero sample; decoded readings and log ticks are then
 * checked against the warnings and the stop conditions, while records, ticks and presence changes
 * feed the figures. A run is active exactly while figures_ holds a value, and finishing_ keeps
 * finish() from being entered twice. Within a tick, recordTaken() must come before logTicked(),
 * which otherwise adds a sample of its own.
 */
#include "meter/test_run.hpp"

#include <QDateTime>
#include <QDir>

#include "log/event_log.hpp"
#include "log/logging_tick.hpp"
#include "meter/meter_events.hpp"
#include "meter/meter_presence.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"
#include "text/json_writer.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

TestRun::TestRun(Controls& c, ProgramState& s, LogTick& tick, const Clock& clock,
                 const MeterPresence& presence, MeterEvents& events)
    : c_(c), controls_(c, s), tick_(tick), clock_(clock), presence_(presence), events_(events) {}

namespace {

// A record's time and readouts, read back from its texts by the program's own rules.
run::Sample sampleOf(const LocalTime& time, const dailylog::Readings& r) {
    // Presence is not part of a record's texts; the callers fill it in from presence_ for the same
    // time.
    run::Sample s;
    s.msecs = time.utcMs;
    s.steadyMs = time.steadyMs;
    s.volts = textToReal(r.voltage);
    s.milliamps = textToReal(r.current);
    s.celsius = textToReal(r.temperature);
    s.energy = textToReal(r.energy);
    s.charge = textToReal(r.charge);
    return s;
}

}  // namespace

run::Sample TestRun::sampleNow(bool fromReading) const {
    run::Sample s;
    const LocalTime now = clock_.now();
    s.msecs = now.utcMs;
    s.steadyMs = now.steadyMs;
    const PresenceStatus presence = presence_.at(now);
    // A reading just decoded proves the meter is there, even if presence_ has not been told of
    // that frame yet.
    s.present = fromReading || presence.present();
    // The readouts as the records hold them, read back by the program's own rules.
    s.volts = textToReal(c_.电压显示框.text());
    s.milliamps = textToReal(c_.电流显示框.text());
    s.celsius = textToReal(c_.温度显示框.text());
    s.energy = textToReal(c_.瓦时显示框.text());
    s.charge = textToReal(c_.安时显示框.text());
    if (!s.present) {
        s.awayReason = presence.reason;
    }
    return s;
}

void TestRun::start(RunPlan plan) {
    begin(std::move(plan), sampleNow(false), clock_.now());
}

void TestRun::startAtRecord(RunPlan plan, const LocalTime& time,
                            const dailylog::Readings& readings) {
    run::Sample zero = sampleOf(time, readings);
    const PresenceStatus presence = presence_.at(time);
    zero.present = presence.present();
    zero.awayReason = presence.reason;
    // begin() must come first: it creates figures_, without which recordTaken() ignores the
    // record, and it clears lastRecord_.
    begin(std::move(plan), zero, time);
    recordTaken(time, readings);
    // The record belongs to the start. Left set, the flag would make the next logTicked() believe
    // its tick was already sampled.
    recordThisTick_ = false;
}

void TestRun::begin(RunPlan plan, const run::Sample& zero, const LocalTime& at) {
    // Moved into place first, since the conditions below are built from plan_ and not from the
    // emptied argument.
    plan_ = std::move(plan);
    stop_ = run::StopConditions(plan_.conditions);
    warn_ = run::WarningConditions(plan_.warnings);
    given_.clear();
    lastRecord_.reset();
    finishing_ = false;
    figures_.emplace(zero);
    const auto texts = [](const std::vector<run::Condition>& list) {
        json::Writer w(json::Escapes::Unicode);  // as the rest of its line
        w.array();
        for (const run::Condition& condition : list) {
            w.text(condition.text);
        }
        return w.end().take();
    };
    // finishInterruptedRun() reads "name", "conditions", "warn_if" and "result" back from this
    // line after a crash, so these keys must stay the same in both places. Without a "result" it
    // gives the run up.
    dailylog::EventLine line(at, "run-start");
    line.text("name", plan_.name).json("conditions", texts(plan_.conditions));
    if (!plan_.warnings.empty()) {
        line.json("warn_if", texts(plan_.warnings));
    }
    events_.write(line.text("result", resultPath(zero.msecs))
                      .number("energy_mWh", zero.energy)
                      .number("charge_mAh", zero.charge));
}

QString TestRun::resultPath(qint64 startedMsecs) const {
    // Takes the start time at both ends of the run, so that run-start and run-stop name the same
    // file.
    return !plan_.resultPath.isEmpty()
               ? plan_.resultPath
               : QDir(plan_.folder).filePath(run::resultFileName(startedMsecs));
}

run::Figures TestRun::figures() const {
    // Without a run the figures are default ones; otherwise they are worked out up to this moment,
    // with no sample added.
    if (!figures_) {
        return {};
    }
    const LocalTime now = clock_.now();
    return figures_->figures(now.utcMs, now.steadyMs);
}

void TestRun::recordTaken(const LocalTime& time, const dailylog::Readings& readings) {
    // finishing_ is not tested here, unlike in the other handlers: the last record, taken from
    // within finish(), still has to count. lastRecord_ then gives finish() the instant at which
    // the run ends.
    if (!figures_) {
        return;
    }
    run::Sample s = sampleOf(time, readings);
    const PresenceStatus presence = presence_.at(time);
    s.present = presence.present();
    s.awayReason = presence.reason;
    figures_->add(s);
    lastRecord_ = time;
    recordThisTick_ = true;
}

void TestRun::presenceChanged(const LocalTime& time, const PresenceStatus& status) {
    if (!figures_ || finishing_) {
        return;
    }
    // Only the time and the presence are filled in; the readouts keep their defaults, as no
    // reading goes with this change.
    run::Sample at;
    at.msecs = time.utcMs;
    at.steadyMs = time.steadyMs;
    at.present = status.present();
    at.awayReason = status.reason;
    figures_->presenceChanged(at);
}

run::Observation TestRun::observe(const run::Sample& now) const {
    run::Observation o;
    // Needs an active run, as figures_ is used unchecked. Elapsed time comes from the monotonic
    // clock, so setting the wall clock does not shift it: a start at 5000 ms and now at 65500 ms
    // give 60.5 s.
    o.seconds = static_cast<double>(now.steadyMs - figures_->start().steadyMs) / 1000.0;
    o.present = now.present;
    o.volts = now.volts;
    o.milliamps = now.milliamps;
    // Volts times milliamps are milliwatts: 5 V at 200 mA gives 1000 mW.
    o.milliwatts = now.volts * now.milliamps;
    o.celsius = now.celsius;
    o.energy = figures_->energyAt(now.steadyMs);
    o.charge = figures_->chargeAt(now.steadyMs);
    o.awaySeconds = figures_->awaySeconds(now.steadyMs);
    return o;
}

void TestRun::readingDecoded() {
    if (!figures_ || finishing_) {
        return;
    }
    // The reading is only checked here, not added to the figures, so a condition can end the run
    // between two ticks.
    const run::Sample now = sampleNow(true);
    const run::Observation o = observe(now);
    checkWarnings(o);
    if (const std::optional<std::size_t> hit = stop_.check(o)) {
        finish(stop_.conditions()[*hit].text);
    }
}

void TestRun::logTicked() {
    if (!figures_ || finishing_) {
        // Cleared even without a run to sample, so that the flag cannot carry over into a later
        // tick.
        recordThisTick_ = false;
        return;
    }
    const run::Sample now = sampleNow(false);
    // Without recording, the run still samples the readouts at each tick.
    if (!recordThisTick_) {
        figures_->add(now, false);
    }
    recordThisTick_ = false;
    const run::Observation o = observe(now);
    checkWarnings(o);
    if (const std::optional<std::size_t> hit = stop_.check(o)) {
        // finish() has dropped figures_ and emitted finished() by the time it returns, so
        // sampled() is skipped for this tick.
        finish(stop_.conditions()[*hit].text);
        return;
    }
    emit sampled();
}

// Before the stop conditions of the same reading: a warning that comes with the stop is still
// told, and stands before the run's end in the events.
void TestRun::checkWarnings(const run::Observation& now) {
    if (warn_.empty()) {
        return;
    }
    // One reading can meet several warnings; each gets its own event, signal and place in given_,
    // which finish() moves into the result.
    for (const std::size_t i : warn_.check(now)) {
        const run::Condition& c = warn_.conditions()[i];
        // One instant for the event and the result, so that the two name the same moment.
        const LocalTime at = clock_.now();
        const run::GivenWarning given{c.text, at.utcMs, run::observed(c, now),
                                      run::observedUnit(c.quantity)};
        given_.push_back(given);
        events_.write(dailylog::EventLine(at, "warning")
                          .text("condition", given.condition)
                          .number("reading", given.reading)
                          .text("unit", given.unit));
        emit warned(given);
    }
}

void TestRun::stop(const QString& reason) {
    // A request with no run, or one arriving while the run is already ending, does nothing, so a
    // run gets one result.
    if (figures_ && !finishing_) {
        finish(reason);
    }
}

void TestRun::finish(const QString& reason) {
    // Set before onLogTick() below, so that a logTicked() or readingDecoded() reached from it
    // returns at once and does not finish the run a second time.
    finishing_ = true;
    // The last record, of this very reading, while recording is on: the run ends at its instant.
    lastRecord_.reset();
    // Has to precede stopTimers() and stopRecording(), since it asks for both to be still on.
    if (controls_.recording() && controls_.loggingTickRunning()) {
        tick_.onLogTick();
    }
    // lastRecord_ was cleared above, so a value here can only come from the tick just run. Without
    // one the run ends now, and a sample is added in the record's place.
    const LocalTime end = lastRecord_ ? *lastRecord_ : clock_.now();
    if (!lastRecord_) {
        figures_->add(sampleNow(false), false);  // the reading at the crossing
    }
    // The clock stops here: mWh and mAh keep their values at the crossing.
    controls_.stopTimers();
    // Recording stops, as unticking the box does.
    controls_.stopRecording();

    RunEnded ended;
    ended.result.name = plan_.name;
    for (const run::Condition& condition : plan_.conditions) {
        ended.result.conditions << condition.text;
    }
    ended.result.stopReason = reason;
    for (const run::Condition& condition : plan_.warnings) {
        ended.result.warnIf << condition.text;
    }
    ended.result.warnings = std::move(given_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    given_.clear();
    ended.result.figures = figures_->figures(end.utcMs, end.steadyMs);
    ended.path = resultPath(ended.result.figures.startedMsecs);
    ended.written = run::writeResult(ended.path, ended.result);
    // Comes after the file because it carries the outcome of the write: "yes" or the error. If the
    // program dies between the two, the run still looks open, but finishInterruptedRun() finds a
    // result in the log folder and leaves it alone.
    events_.write(
        dailylog::EventLine(end, "run-stop")
            .text("reason", reason)
            .text("result", ended.path)
            .text("written", ended.written.written ? QStringLiteral("yes") : ended.written.error));
    // The state is cleared before the signal, so that a receiver may start the next run from its
    // handler; cleared afterwards, that new run would be wiped.
    figures_.reset();
    finishing_ = false;
    emit finished(ended);
}

}  // namespace quvo
