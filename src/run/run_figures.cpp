#include "run/run_figures.hpp"

#include <algorithm>
#include <cstdlib>

namespace quvo::run {

void RunFigures::Sum::add(double x) {
    // The first value replaces the initial zeros, which would otherwise pass for readings.
    min = count == 0 ? x : std::min(min, x);
    max = count == 0 ? x : std::max(max, x);
    total += x;
    ++count;
}

Spread RunFigures::Sum::spread(bool withMean) const {
    if (count == 0) {
        return {};
    }
    Spread s{min, max, std::nullopt};
    if (withMean) {
        s.mean = total / static_cast<double>(count);
    }
    return s;
}

RunFigures::RunFigures(const Sample& start)
    : start_(start), present_(start.present), integratedTo_(start.steadyMs) {
    if (start.present) {
        unreadSince_ = start.steadyMs;
    } else {
        awaySince_ = Away{start.msecs, start.steadyMs};
        awayReason_ = start.awayReason;
    }
}

void RunFigures::integrateTo(qint64 steadyMs) {
    if (steadyMs <= integratedTo_) {
        return;
    }
    if (held_) {
        const auto seconds = static_cast<double>(steadyMs - integratedTo_) / 1000.0;
        chargeMas_ += held_->milliamps * seconds;
        energyMws_ += held_->milliwatts * seconds;
    }
    integratedTo_ = steadyMs;
}

void RunFigures::goAway(const Sample& at) {
    integrateTo(at.steadyMs);
    held_.reset();
    unreadSince_.reset();
    present_ = false;
    awaySince_ = Away{at.msecs, std::max(at.steadyMs, start_.steadyMs)};
    awayReason_ = at.awayReason;
}

void RunFigures::comeBack(const Sample& at) {
    integrateTo(at.steadyMs);
    present_ = true;
    unreadSince_ = std::max(at.steadyMs, start_.steadyMs);
    if (awaySince_) {
        gaps_.push_back({awaySince_->msecs,
                         static_cast<double>(*unreadSince_ - awaySince_->steadyMs) / 1000.0,
                         awayReason_});
        awaySince_.reset();
    }
}

void RunFigures::presenceChanged(const Sample& at) {
    if (at.present && !present_) {
        comeBack(at);
    } else if (!at.present && present_) {
        goAway(at);
    }
}

void RunFigures::add(const Sample& sample, bool record) {
    if (record) {
        ++records_;
    }
    if (sample.present != present_) {
        presenceChanged(sample);  // no change was told: the record places it
    }
    if (!sample.present) {
        integrateTo(sample.steadyMs);
        return;
    }
    const Held reading{sample.milliamps, sample.volts * sample.milliamps};
    if (unreadSince_) {
        // The first reading since the start or the meter's return stands for the span since.
        integratedTo_ = std::min(integratedTo_, *unreadSince_);
        held_ = reading;
        integrateTo(sample.steadyMs);
        unreadSince_.reset();
    } else {
        integrateTo(sample.steadyMs);
        held_ = reading;
    }
    voltage_.add(sample.volts);
    current_.add(sample.milliamps);
    // Power as the meter derives it, from the same two readouts.
    power_.add(sample.volts * sample.milliamps);
    temperature_.add(sample.celsius);
}

double RunFigures::chargeAt(qint64 steadyMs) const {
    const double more = held_ && steadyMs > integratedTo_
                            ? held_->milliamps * static_cast<double>(steadyMs - integratedTo_)
                            : 0.0;
    return (chargeMas_ + more / 1000.0) / 3600.0;
}

double RunFigures::energyAt(qint64 steadyMs) const {
    const double more = held_ && steadyMs > integratedTo_
                            ? held_->milliwatts * static_cast<double>(steadyMs - integratedTo_)
                            : 0.0;
    return (energyMws_ + more / 1000.0) / 3600.0;
}

double RunFigures::awaySeconds(qint64 steadyMs) const {
    return awaySince_
               ? static_cast<double>(std::max<qint64>(steadyMs - awaySince_->steadyMs, 0)) / 1000.0
               : 0.0;
}

Figures RunFigures::figures(qint64 endMsecs, qint64 endSteadyMs) const {
    Figures f;
    // The instants are the wall clock's; the length is the monotonic clock's, so a wall clock set
    // during the run moves its end instant and leaves its duration as it was.
    f.startedMsecs = start_.msecs;
    f.endedMsecs = endMsecs;
    const qint64 endSteady = std::max(endSteadyMs, start_.steadyMs);
    f.durationSeconds = static_cast<double>(endSteady - start_.steadyMs) / 1000.0;
    f.charge = chargeAt(endSteady);
    f.energy = energyAt(endSteady);
    f.voltage = voltage_.spread(true);
    f.current = current_.spread(true);
    f.power = power_.spread(true);
    f.temperature = temperature_.spread(false);
    f.records = records_;
    f.gaps = gaps_;
    if (awaySince_) {
        f.gaps.push_back({awaySince_->msecs, awaySeconds(endSteady), awayReason_});
    }
    double away = 0;
    for (Gap& gap : f.gaps) {
        if (gap.reason.isEmpty()) {
            gap.reason = QStringLiteral("meter absent");
        }
        away += gap.seconds;
    }
    f.coverage = f.durationSeconds > 0 ? std::clamp(1.0 - away / f.durationSeconds, 0.0, 1.0)
                                       : (start_.present ? 1.0 : 0.0);
    return f;
}

RunReplay::RunReplay(qint64 startMs, std::vector<Sample> changes)
    : startMs_(startMs), changes_(std::move(changes)) {}

void RunReplay::changesUpTo(qint64 msecs) {
    for (; change_ < changes_.size() && changes_[change_].msecs <= msecs; ++change_) {
        Sample at = changes_[change_];
        // An event's own monotonic time, unless it is another session's clock (or none).
        if (at.steadyMs == 0 || std::abs(at.steadyMs - at.msecs - offset_) > 1000) {
            at.steadyMs = at.msecs + offset_;
        }
        figures_->presenceChanged(at);
    }
}

bool RunReplay::record(const Sample& given, qint64 endMs) {
    if (given.msecs < startMs_) {
        return true;
    }
    if (given.msecs > endMs) {
        return false;
    }
    // A monotonic clock that went back started anew (the machine was started again): from here
    // on it is moved to go on from the record before by as much as the wall clock did.
    Sample sample = given;
    sample.steadyMs += rebase_;
    if (last_ && sample.steadyMs < last_->steadyMs) {
        const qint64 wanted = last_->steadyMs + std::max<qint64>(sample.msecs - last_->msecs, 0);
        rebase_ += wanted - sample.steadyMs;
        sample.steadyMs = wanted;
    }
    last_ = sample;
    offset_ = sample.steadyMs - sample.msecs;
    if (!figures_) {
        // The zero: at the start, present as the events before it say, else as the first record
        // at the start's own instant (the recorder's run starts at its first record).
        Sample zero;
        zero.msecs = startMs_;
        zero.steadyMs = startMs_ + offset_;
        zero.present = sample.msecs == startMs_ ? sample.present : true;
        for (; change_ < changes_.size() && changes_[change_].msecs <= startMs_; ++change_) {
            zero.present = changes_[change_].present;
            zero.awayReason = changes_[change_].awayReason;
        }
        figures_.emplace(zero);
    }
    changesUpTo(sample.msecs);
    figures_->add(sample);
    return true;
}

Figures RunReplay::figures(qint64 endMs) {
    if (!figures_) {
        Sample zero;
        zero.msecs = startMs_;
        zero.steadyMs = startMs_;
        zero.present = false;
        figures_.emplace(zero);
    }
    changesUpTo(endMs);
    return figures_->figures(endMs, endMs + offset_);
}

QString elapsedText(double seconds) {
    // Fractions are cut, not rounded: 7985.9 becomes 7985 and shows as 2:13:05.
    const auto s = static_cast<long long>(std::max(seconds, 0.0));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace quvo::run
