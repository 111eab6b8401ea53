#include "log/logging_tick.hpp"

#include <QDir>
#include <cstdint>

#include "log/daily_log.hpp"
#include "log/log_writer.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/settings.hpp"
#include "text/gbk.hpp"

namespace quvo {

namespace {
constexpr int kSecondsPerHour = 3600;
}  // namespace

LogTick::LogTick(Controls& c, Settings& s, const Clock& k, DailyLogWriter& w)
    : c_(c), settings_(s), clock_(k), writer_(w) {
    QObject::connect(&writer_, &DailyLogWriter::reported, this,
                     [this](bool ok, const QString& path, const QString& reason) {
                         onWriterReport(ok, path, reason);
                     });
    QObject::connect(
        &writer_, &DailyLogWriter::recordWritten, this,
        [this](quint64 sequence, RecordWrite what) { onRecordWritten(sequence, what); });
    QObject::connect(&writer_, &DailyLogWriter::setAside, this,
                     [this](const QString& path, qint64 count, const QString& reason) {
                         onEntriesSetAside(path, count, reason);
                     });
}

// The interval in seconds is taken at single precision, so "2.3" ticks every 2299 ms; a text
// that is not a positive number gives a period that stops the tick.
int LogTick::tickPeriod() const {
    return realToInt(toSingle(textToReal(c_.秒.text())) * 1000.0);
}

void LogTick::onIntervalChanged() {
    settings_.writeSetting("Seconds", c_.秒.text());
    c_.时钟2.setPeriod(tickPeriod());
    if (c_.时钟2.period() <= 0) {
        recordingEnded();  // no more ticks: what waits goes in now
    }
    checkTickRuns();
}

void LogTick::onRecordToggled() {
    if (c_.记录数据选择框.checked() == 0) {
        setAsideTip_.clear();  // seen: the user has switched recording off since
        recordingEnded();
    } else if (fileWriting_) {
        // Recording from now on: the folder is this copy's until recording stops.
        writer_.startRecording(clock_.now());
        recording_ = true;
    }
    // Not connected: the box shows its new state and the tick keeps its period.
    if (c_.connected()) {
        c_.时钟2.setPeriod(c_.记录数据选择框.checked() != 0 ? tickPeriod() : 0);
    }
    checkTickRuns();
}

void LogTick::onLogTick() {
    // One reading of the clock serves the whole tick, so a tick at midnight cannot test one day's
    // file and write the next day's.
    const LocalTime now = clock_.now();
    resetStaleReadouts(now);
    const Text note = settings_.readSetting("Note");
    if (c_.记录数据选择框.checked() == 0) {
        recordingEnded();
        return;
    }
    writeRecord(now, note);
}

void LogTick::resetStaleReadouts(const LocalTime& now) {
    // Both stamps count seconds past the hour; the difference is taken round the hour so that a
    // frame at 10:59:59 is stale at 11:00:03 as it would be at 10:59:03 + 4 s.
    const std::int64_t last = textToInt(c_.串口数据更新时间.text());
    const std::int64_t since =
        ((now.secondsPastHour() - last) % kSecondsPerHour + kSecondsPerHour) % kSecondsPerHour;
    if (realGreater(static_cast<double>(since), 2)) {
        c_.zeroLiveReadouts();
    }
}

// The record is taken now, from the readouts of this moment, and handed over; the writer puts it
// into the day's file off this thread (the first tick of a day makes the file with its header
// alone) and reports back whether it could.
void LogTick::writeRecord(const LocalTime& now, const Text& note) {
    const dailylog::Readings readings{
        c_.电压显示框.text(),
        c_.电流显示框.text(),
        c_.功率显示框.text(),
        c_.电阻显示框.text(),
        c_.瓦时显示框.text(),
        c_.安时显示框.text(),
        c_.温度显示框.text(),
        note,
        realToText(c_.串口号.selectedIndex() + 1.0),
    };
    if (onRecord) {
        onRecord(now, readings);
    }
    const bool present = !presentAt || presentAt(now);
    if (!fileWriting_) {
        if (onWritten) {
            onWritten(now, readings, std::nullopt, present);
        }
        return;
    }
    const Text record = dailylog::recordText(now, readings);
    const quint64 sequence = writer_.take(
        now, QByteArray(record.data(), static_cast<qsizetype>(record.size())), present);
    inFlight_.push_back({sequence, now, readings, present});
    recording_ = true;
}

void LogTick::onRecordWritten(quint64 sequence, RecordWrite what) {
    while (!inFlight_.empty() && inFlight_.front().sequence < sequence) {
        inFlight_.pop_front();  // not reported: cannot happen, each record is reported once
    }
    if (inFlight_.empty() || inFlight_.front().sequence != sequence) {
        return;
    }
    const InFlight done = std::move(inFlight_.front());
    inFlight_.pop_front();
    if (what == RecordWrite::Failed) {
        if (!lost_) {
            lost_ = Lost{done.time, 0, {}};
        }
        ++lost_->count;
        lost_->reason = lastFailure_;
    } else {
        endLostStretch(done.time);
    }
    if (onWritten) {
        onWritten(done.time, done.readings, what, done.present);
    }
}

void LogTick::onEntriesSetAside(const QString& path, qint64 count, const QString& reason) {
    if (onSetAside) {
        onSetAside(path, count, reason);
        return;
    }
    const QString where = QDir::toNativeSeparators(path);
    const QString said = count == 1
                             ? QStringLiteral(
                                   "1 entry of the journal was not a whole record of the day's "
                                   "file: it was set aside in %1 (%2).")
                                   .arg(where, reason)
                             : QStringLiteral(
                                   "%1 entries of the journal were not whole records of the "
                                   "day's file: they were set aside in %2 (the first: %3).")
                                   .arg(count)
                                   .arg(where, reason);
    setAsideTip_ = setAsideTip_.isEmpty() ? said : setAsideTip_ + QLatin1Char('\n') + said;
    showCue();
}

void LogTick::endLostStretch(const LocalTime& until) {
    if (lost_) {
        const Lost lost = std::move(*lost_);
        lost_.reset();
        if (onRecordsLost) {
            onRecordsLost(lost.from, until, lost.count, lost.reason);
        }
    }
}

void LogTick::recordingEnded() {
    clearFailureCue();
    endLostStretch(clock_.now());
    if (recording_) {
        recording_ = false;
        writer_.flush();
    }
}

void LogTick::onWriterReport(bool ok, const QString& path, const QString& reason) {
    if (!ok) {
        lastFailure_ = reason;
    }
    // A report that comes in after recording was switched off is no longer news.
    if (c_.记录数据选择框.checked() == 0) {
        return;
    }
    if (ok) {
        clearFailureCue();
    } else {
        showFailureCue(QStringLiteral("The record could not be written to %1: %2")
                           .arg(QDir::toNativeSeparators(path), reason));
    }
    // A tick that stands still says so above a late report of an earlier record.
    checkTickRuns();
}

void LogTick::checkTickRuns() {
    if (c_.记录数据选择框.checked() == 0 || c_.时钟2.isRunning()) {
        if (stoppedCue_) {
            clearFailureCue();
        }
        return;
    }
    // An interval that is no number of seconds stops the tick; so does unticking the box while
    // connected, which a tick while not connected does not start again.
    const QString why =
        tickPeriod() <= 0
            ? QStringLiteral(
                  "No record is written: the interval \"%1\" is not a number "
                  "of seconds above 0.")
                  .arg(fromGbk(c_.秒.text()))
            : QStringLiteral(
                  "No record is written: the interval stopped when recording was "
                  "switched off while connected. Change the interval, or tick the box "
                  "while connected.");
    showFailureCue(why);
    stoppedCue_ = true;
}

// A lost record is shown where recording is switched on; nothing stops and nothing is retried
// before the next tick.
void LogTick::showFailureCue(const QString& toolTip) {
    failureTip_ = toolTip;
    stoppedCue_ = false;
    showCue();
}

void LogTick::clearFailureCue() {
    failureTip_.clear();
    stoppedCue_ = false;
    showCue();
}

void LogTick::showCue() {
    QStringList tips;
    for (const QString* tip : {&failureTip_, &setAsideTip_}) {
        if (!tip->isEmpty()) {
            tips.append(*tip);
        }
    }
    if (tips.isEmpty()) {
        if (cueShown_) {
            cueShown_ = false;
            c_.标签20.setAlert(false);
            c_.标签20.setToolTip(labelTip_);
            c_.记录数据选择框.setAlert(false);
            c_.记录数据选择框.setToolTip(boxTip_);
        }
        return;
    }
    if (!cueShown_) {
        labelTip_ = c_.标签20.toolTip();
        boxTip_ = c_.记录数据选择框.toolTip();
        cueShown_ = true;
    }
    const QString toolTip = tips.join(QLatin1Char('\n'));
    for (Control* control :
         {static_cast<Control*>(&c_.标签20), static_cast<Control*>(&c_.记录数据选择框)}) {
        control->setAlert(true);
        control->setToolTip(toolTip);
    }
}

}  // namespace quvo
