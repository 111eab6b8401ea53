#pragma once
// The logging tick: stale-readout reset, then with recording on one record into the day's CSV
// file; the interval box and the record check box set the tick's period.

#include <QString>
#include <functional>

#include "log/daily_log.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;
class Settings;
class Clock;
class DailyLogWriter;
struct LocalTime;

class LogTick {
  public:
    // The writer takes the records off the window's thread; it outlives the tick.
    LogTick(Controls& controls, Settings& settings, const Clock& clock, DailyLogWriter& writer);
    void onIntervalChanged();
    void onRecordToggled();
    void onLogTick();

    // Takes down the red cue of a record that could not be written. Disconnect unchecks the
    // record box without a click, so it calls this too.
    void clearFailureCue();
    // Recording has ended without a click (Disconnect): the cue goes, and the records still
    // waiting go into the day's file.
    void recordingEnded();

    // Off: each tick with recording on takes its record and hands it to nobody (no day's file).
    void setFileWriting(bool on) { fileWriting_ = on; }
    // Runs with each record the moment it is taken, before it is handed to the writer: the time
    // and texts exactly as they go into the day's file.
    std::function<void(const LocalTime&, const dailylog::Readings&)> onRecord;

  private:
    int tickPeriod() const;
    void resetStaleReadouts(const LocalTime& now);
    void writeRecord(const LocalTime& now, const Text& note);
    void showFailureCue(const QString& toolTip);
    void onWriterReport(bool ok, const QString& path, const QString& reason);
    // The record box is ticked but the tick stands still: no record is written, and the same red
    // cue as for a lost record says so. Checked whenever the box or the interval changes.
    void checkTickRuns();

    Controls& c_;
    Settings& settings_;
    const Clock& clock_;
    DailyLogWriter& writer_;
    bool fileWriting_ = true;
    bool recording_ = false;  // records handed to the writer since the last clean stop
    bool cueShown_ = false;
    bool stoppedCue_ = false;  // the cue shown is the one of checkTickRuns
    // The tips the two controls had before the cue went up.
    QString labelTip_;
    QString boxTip_;
};

}  // namespace quvo
