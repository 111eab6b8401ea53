#pragma once
// The logging tick: stale-readout reset, then with recording on one record into the day's CSV
// file; the interval box and the record check box set the tick's period.

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "log/daily_log.hpp"
#include "log/log_writer.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;
class Settings;
class Clock;
class DailyLogWriter;
struct LocalTime;

// A QObject only to be the context of its connections to the writer: a report that comes after
// the tick is gone reaches nobody.
class LogTick final : public QObject {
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
    // Records lost since the last one kept are told to onRecordsLost now, ending at `until`
    // (the program stops).
    void endLostStretch(const LocalTime& until);

    // Off: each tick with recording on takes its record and hands it to nobody (no day's file).
    void setFileWriting(bool on) { fileWriting_ = on; }
    // Whether the meter was there at a record's time, for the day's times file; unset, it was.
    std::function<bool(const LocalTime&)> presentAt;
    // Runs with each record the moment it is taken, before it is handed to the writer: the time
    // and texts exactly as they go into the day's file.
    std::function<void(const LocalTime&, const dailylog::Readings&)> onRecord;
    // Runs with each record once the writer says what it did with it (with file writing off, at
    // once, with `written` empty): what went into the day's file, and what did not. `present` is
    // the meter's presence as the record was taken, as its times line says it.
    std::function<void(const LocalTime&, const dailylog::Readings&,
                       std::optional<RecordWrite> written, bool present)>
        onWritten;
    // Runs when the writer set entries aside (see DailyLogWriter::setAside). Unset, the record
    // area says so.
    std::function<void(const QString& path, qint64 count, const QString& reason)> onSetAside;
    // Runs when records the writer could not keep are followed by one it kept, or recording
    // ends: `count` records lost from the tick at `from` until the moment at `until` (the tick of
    // the record kept again, or the end), the last for `reason`.
    std::function<void(const LocalTime& from, const LocalTime& until, qint64 count,
                       const QString& reason)>
        onRecordsLost;

  private:
    int tickPeriod() const;
    void resetStaleReadouts(const LocalTime& now);
    void writeRecord(const LocalTime& now, const Text& note);
    void showFailureCue(const QString& toolTip);
    void onWriterReport(bool ok, const QString& path, const QString& reason);
    void onRecordWritten(quint64 sequence, RecordWrite what);
    void onEntriesSetAside(const QString& path, qint64 count, const QString& reason);
    // The cue's tooltip: the failure, and below it what was set aside.
    void showCue();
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
    QString failureTip_;       // the failure the cue shows, if any
    QString setAsideTip_;      // what was set aside, until the record box is next unticked
    struct InFlight {
        quint64 sequence;
        LocalTime time;
        dailylog::Readings readings;
        bool present;
    };
    std::deque<InFlight> inFlight_;  // handed to the writer, not yet reported
    // Records lost since the last one kept.
    struct Lost {
        LocalTime from;
        qint64 count = 0;
        QString reason;
    };
    std::optional<Lost> lost_;
    QString lastFailure_;  // the writer's last reason for a record it could not keep
    // The tips the two controls had before the cue went up.
    QString labelTip_;
    QString boxTip_;
};

}  // namespace quvo
