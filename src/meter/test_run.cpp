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
#include "text/numeric_text.hpp"

namespace quvo {

TestRun::TestRun(Controls& c, ProgramState& s, LogTick& tick, const Clock& clock,
                 const MeterPresence& presence, MeterEvents& events)
    : c_(c), s_(s), tick_(tick), clock_(clock), presence_(presence), events_(events) {}

run::Sample TestRun::sampleNow(bool fromReading) const {
    run::Sample s;
    const LocalTime now = clock_.now();
    s.msecs = now.utcMs;
    s.steadyMs = now.steadyMs;
    const PresenceStatus presence = presence_.now();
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
    plan_ = std::move(plan);
    stop_ = run::StopConditions(plan_.conditions);
    recordThisTick_ = false;
    finishing_ = false;
    figures_.emplace(sampleNow(false));
    QByteArray conditions = "[";
    for (const run::Condition& condition : plan_.conditions) {
        if (conditions.size() > 1) {
            conditions += ',';
        }
        dailylog::appendJsonString(conditions, condition.text);
    }
    conditions += ']';
    const run::Sample& zero = figures_->start();
    events_.write(dailylog::EventLine(clock_.now(), "run-start")
                      .text("name", plan_.name)
                      .json("conditions", conditions)
                      .text("result", resultPath(zero.msecs))
                      .number("energy_mWh", zero.energy)
                      .number("charge_mAh", zero.charge));
}

QString TestRun::resultPath(qint64 startedMsecs) const {
    return !plan_.resultPath.isEmpty()
               ? plan_.resultPath
               : QDir(plan_.folder).filePath(run::resultFileName(startedMsecs));
}

run::Figures TestRun::figures() const {
    if (!figures_) {
        return {};
    }
    const LocalTime now = clock_.now();
    return figures_->figures(now.utcMs, now.steadyMs);
}

void TestRun::readingDecoded() {
    if (!figures_ || finishing_) {
        return;
    }
    const run::Sample now = sampleNow(true);
    run::Observation o;
    o.seconds = static_cast<double>(now.steadyMs - figures_->start().steadyMs) / 1000.0;
    o.present = true;
    o.volts = now.volts;
    o.milliamps = now.milliamps;
    o.milliwatts = now.volts * now.milliamps;
    o.celsius = now.celsius;
    // The run's totals at this reading: the readouts now, less the run's zero.
    o.energy = now.energy - figures_->start().energy;
    o.charge = now.charge - figures_->start().charge;
    if (const std::optional<std::size_t> hit = stop_.check(o)) {
        finish(stop_.conditions()[*hit].text);
    }
}

void TestRun::logTicked() {
    if (!figures_ || finishing_) {
        recordThisTick_ = false;
        return;
    }
    const run::Sample now = sampleNow(false);
    figures_->add(now, recordThisTick_);
    recordThisTick_ = false;
    run::Observation o;
    o.seconds = static_cast<double>(now.steadyMs - figures_->start().steadyMs) / 1000.0;
    o.present = now.present;
    o.volts = now.volts;
    o.milliamps = now.milliamps;
    o.milliwatts = now.volts * now.milliamps;
    o.celsius = now.celsius;
    o.energy = figures_->energy();
    o.charge = figures_->charge();
    o.awaySeconds = figures_->awaySeconds(now.steadyMs);
    if (const std::optional<std::size_t> hit = stop_.check(o)) {
        finish(stop_.conditions()[*hit].text);
        return;
    }
    if (onSampled) {
        onSampled();
    }
}

void TestRun::stop(const QString& reason) {
    if (figures_ && !finishing_) {
        finish(reason);
    }
}

void TestRun::finish(const QString& reason) {
    finishing_ = true;
    // The last record, of this very reading, while recording is on.
    recordThisTick_ = false;
    if (c_.记录数据选择框.checked() != 0 && c_.时钟2.isRunning()) {
        tick_.onLogTick();
    }
    const run::Sample last = sampleNow(false);
    // The clock stops here: mWh and mAh keep their values at the crossing.
    if (s_.timingActive != 0) {
        c_.按钮2.click();
    }
    figures_->add(last, recordThisTick_);
    recordThisTick_ = false;
    // Recording stops, as unticking the box does.
    if (c_.记录数据选择框.checked() != 0) {
        c_.记录数据选择框.click();
    }

    RunEnded ended;
    ended.result.name = plan_.name;
    for (const run::Condition& condition : plan_.conditions) {
        ended.result.conditions << condition.text;
    }
    ended.result.stopReason = reason;
    ended.result.figures = figures_->figures(last.msecs, last.steadyMs);
    ended.path = resultPath(ended.result.figures.startedMsecs);
    ended.written = run::writeResult(ended.path, ended.result);
    events_.write(
        dailylog::EventLine(clock_.now(), "run-stop")
            .text("reason", reason)
            .text("result", ended.path)
            .text("written", ended.written.written ? QStringLiteral("yes") : ended.written.error));
    figures_.reset();
    finishing_ = false;
    if (onEnded) {
        onEnded(ended);
    }
}

}  // namespace quvo
