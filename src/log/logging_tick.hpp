#pragma once
// The logging tick: stale-readout reset, then with recording on one record into the day's CSV
// file; the interval box and the record check box set the tick's period.

namespace quvo {

struct Controls;
class Settings;
class Clock;

class LogTick {
  public:
    LogTick(Controls& controls, Settings& settings, const Clock& clock);
    void onIntervalChanged();
    void onRecordToggled();
    void onLogTick();

  private:
    Controls& c_;
    Settings& settings_;
    const Clock& clock_;
};

}  // namespace quvo
