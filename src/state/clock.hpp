#pragma once
// The one seam through which the program reads the time. A reading holds the instant (UTC
// milliseconds since 1970: what records, events, results and the network keep), the monotonic
// clock at the same moment (what every duration, timeout and freshness is measured on, so a wall
// clock set by the network or by hand moves nothing) and the local date and time of the instant
// with its offset (applied only where a text is written). The program uses SystemClock; tests
// hand in a ManualClock and set it.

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
    // The instant these fields show, UTC milliseconds since 1970, and the local offset from UTC
    // there. A time built from its fields alone (a text read back) has them filled by
    // withInstant().
    std::int64_t utcMs = 0;
    int utcOffsetSeconds = 0;
    // The monotonic clock's milliseconds at the reading (an arbitrary zero): for durations only.
    std::int64_t steadyMs = 0;

    // Seconds past the hour, as the stale-readout reset and the decoder's update stamp count them.
    int secondsPastHour() const { return minute * 60 + second; }
    // Seconds since 1970-01-01 00:00 of the same wall clock, read as if it were UTC (no time
    // zone, so every day has 86,400 of them): the local wall clock's own count, for a text's
    // order and for the viewer's axis, never for an instant.
    std::int64_t wallSeconds() const;
    // The same to the millisecond.
    std::int64_t wallMilliseconds() const { return wallSeconds() * 1000 + millisecond; }
};

// The local time of an instant, with its offset (steadyMs left 0).
LocalTime localTimeAt(std::int64_t utcMs);
// `time` with its instant and offset found from its local fields by the zone's rules (in the
// hour a change repeats, the earlier of the two).
LocalTime withInstant(LocalTime time);

// The same date and time (to the millisecond) as a QDateTime in `spec` (local time for the zone's
// rules, UTC for plain arithmetic on the wall clock).
QDateTime dateTimeOf(const LocalTime& time, Qt::TimeSpec spec);

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() const = 0;
};

// The system's clocks: the instant from the real-time clock, the durations from the steady one.
// The local conversion (a time-zone file lookup, asked for with every frame) is made once per UTC
// second and reused within it: a zone's offset changes on a whole second.
class SystemClock final : public Clock {
  public:
    LocalTime now() const override;

  private:
    mutable std::chrono::sys_seconds convertedSecond_{};
    mutable LocalTime converted_;
};

// A clock the test moves. advance() moves both the instant and the monotonic clock, as time
// passing does; set() and jumpWall() move the instant alone, as setting the wall clock does.
class ManualClock final : public Clock {
  public:
    // `time`'s local fields, read in the process's zone.
    explicit ManualClock(LocalTime time = {});
    LocalTime now() const override;
    void set(LocalTime time);
    void setUtcMs(std::int64_t utcMs) { utcMs_ = utcMs; }
    void advance(int seconds) { advanceMilliseconds(std::int64_t{seconds} * 1000); }
    void advanceMilliseconds(std::int64_t milliseconds);
    void jumpWall(std::int64_t milliseconds) { utcMs_ += milliseconds; }

  private:
    std::int64_t utcMs_ = 0;
    std::int64_t steadyMs_ = 1'000'000;
};

}  // namespace quvo
