#include "log/logging_tick.hpp"

#include <QDir>
#include <cstdint>

#include "log/daily_log.hpp"
#include "log/log_writer.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/settings.hpp"

namespace quvo {

namespace {
constexpr int kSecondsPerHour = 3600;
}  // namespace

LogTick::LogTick(Controls& c, Settings& s, const Clock& k, DailyLogWriter& w)
    : c_(c), settings_(s), clock_(k), writer_(w) {
    QObject::connect(&writer_, &DailyLogWriter::reported, &writer_,
                     [this](bool ok, const QString& path, const QString& reason) {
                         onWriterReport(ok, path, reason);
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
}

void LogTick::onRecordToggled() {
    if (c_.记录数据选择框.checked() == 0) {
        recordingEnded();
    }
    // Not connected: the box shows its new state and the tick keeps its period.
    if (!c_.connected()) {
        return;
    }
    c_.时钟2.setPeriod(c_.记录数据选择框.checked() != 0 ? tickPeriod() : 0);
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
    if (!fileWriting_) {
        return;
    }
    const Text record = dailylog::recordText(now, readings);
    writer_.take(now, QByteArray(record.data(), static_cast<qsizetype>(record.size())));
    recording_ = true;
}

void LogTick::recordingEnded() {
    clearFailureCue();
    if (recording_) {
        recording_ = false;
        writer_.flush();
    }
}

void LogTick::onWriterReport(bool ok, const QString& path, const QString& reason) {
    // A report that comes in after recording was switched off is no longer news.
    if (c_.记录数据选择框.checked() == 0) {
        return;
    }
    if (ok) {
        clearFailureCue();
    } else {
        showFailureCue(path, reason);
    }
}

// A lost record is shown where recording is switched on; nothing stops and nothing is retried
// before the next tick.
void LogTick::showFailureCue(const QString& path, const QString& error) {
    if (!cueShown_) {
        labelTip_ = c_.标签20.toolTip();
        boxTip_ = c_.记录数据选择框.toolTip();
        cueShown_ = true;
    }
    const QString toolTip = QStringLiteral("The record could not be written to %1: %2")
                                .arg(QDir::toNativeSeparators(path), error);
    for (Control* control :
         {static_cast<Control*>(&c_.标签20), static_cast<Control*>(&c_.记录数据选择框)}) {
        control->setAlert(true);
        control->setToolTip(toolTip);
    }
}

void LogTick::clearFailureCue() {
    if (!cueShown_) {
        return;
    }
    cueShown_ = false;
    c_.标签20.setAlert(false);
    c_.标签20.setToolTip(labelTip_);
    c_.记录数据选择框.setAlert(false);
    c_.记录数据选择框.setToolTip(boxTip_);
}

}  // namespace quvo
