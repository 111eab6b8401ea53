#pragma once
// The one seam through which the program reads the local date and time. The program uses
// SystemClock; tests hand in a ManualClock and set it.

#include <QDateTime>
#include <chrono>
#include <cstdint>

namespace quvo {

struct LocalTime {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;  // 0..999; the day's file counts whole seconds, the streams do not

    // Seconds past the hour, as the stale-readout reset and the decoder's update stamp count them.
    int secondsPastHour() const { return minute * 60 + second; }
    // Seconds since 1970-01-01 00:00 of the same wall clock, read as if it were UTC (no time
    // zone, so every day has 86,400 of them): for differences and order, not for an instant.
    std::int64_t wallSeconds() const;
    // The same to the millisecond.
    std::int64_t wallMilliseconds() const { return wallSeconds() * 1000 + millisecond; }
};

// The same date and time (to the millisecond) as a QDateTime in `spec` (local time for the zone's
// rules, UTC for plain arithmetic on the wall clock).
QDateTime dateTimeOf(const LocalTime& time, Qt::TimeSpec spec);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

// The local clock. Turning a time into local time makes the C library look at its time-zone file,
// and the decoder asks for the time with every frame; so the conversion is made once per second
// of wall time and its result handed out for the rest of that second.
class SystemClock final : public Clock {
  public:
    LocalTime now() const override;

  private:
    mutable std::chrono::sys_seconds convertedSecond_{};
    mutable LocalTime converted_;
};

class ManualClock final : public Clock {
  public:
    explicit ManualClock(LocalTime time = {}) : time_(time) {}
    LocalTime now() const override { return time_; }
    void set(LocalTime time) { time_ = time; }
    // Moves the clock on by whole seconds, carrying into minutes, hours and the calendar.
    void advance(int seconds);
    // The same by milliseconds.
    void advanceMilliseconds(std::int64_t milliseconds);

  private:
    LocalTime time_;
};

}  // namespace quvo
