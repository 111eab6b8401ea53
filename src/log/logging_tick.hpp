#pragma once
// The logging tick: stale-readout reset, then with recording on one record into the day's CSV
// file; the interval box and the record check box set the tick's period.

#include <QString>

#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;
class Settings;
class Clock;
struct LocalTime;

class LogTick {
  public:
    LogTick(Controls& controls, Settings& settings, const Clock& clock);
    void onIntervalChanged();
    void onRecordToggled();
    void onLogTick();

    // Takes down the red cue of a record that could not be written. Disconnect unchecks the
    // record box without a click, so it calls this too.
    void clearFailureCue();

  private:
    int tickPeriod() const;
    void resetStaleReadouts(const LocalTime& now);
    void writeRecord(const LocalTime& now, const Text& note);
    void showFailureCue(const QString& path, const QString& error);

    Controls& c_;
    Settings& settings_;
    const Clock& clock_;
    bool cueShown_ = false;
    // The tips the two controls had before the cue went up.
    QString labelTip_;
    QString boxTip_;
};

}  // namespace quvo
