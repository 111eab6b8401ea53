/*
 * Converts between instants and local calendar fields through QDateTime, and supplies the two
 * clocks built on those conversions. localTimeAt goes from instant to fields and withInstant from
 * fields to instant, both by the process's zone. SystemClock reuses its last conversion within a
 * second, while ManualClock keeps two counters and converts at each reading.
 */
#include "state/clock.hpp"

#include <QDateTime>

namespace quvo {

std::int64_t LocalTime::wallSeconds() const {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    // 1970-01-02 01:00:00 is day 1, so 86400 + 3600 = 90000.
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {
LocalTime fromQt(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    LocalTime out{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
    out.utcMs = dt.toMSecsSinceEpoch();
    out.utcOffsetSeconds = dt.offsetFromUtc();
    return out;
}
}  // namespace

LocalTime localTimeAt(std::int64_t utcMs) {
    return fromQt(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime));
}

LocalTime withInstant(LocalTime time) {
    const QDateTime local = dateTimeOf(time, Qt::LocalTime);
    time.utcMs = local.toMSecsSinceEpoch();
    time.utcOffsetSeconds = local.offsetFromUtc();
    return time;
}

QDateTime dateTimeOf(const LocalTime& t, Qt::TimeSpec spec) {
    return QDateTime(QDate(t.year, t.month, t.day),
                     QTime(t.hour, t.minute, t.second, t.millisecond), spec);
}

LocalTime SystemClock::now() const {
    const auto now = std::chrono::system_clock::now();
    const auto steady = std::chrono::steady_clock::now();
    // floor rounds downwards even before 1970, which keeps the remainder within 0..999 ms.
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    // Compared for inequality, so a clock set back also converts afresh.
    if (second != convertedSecond_) {
        converted_ = fromQt(QDateTime::fromSecsSinceEpoch(second.time_since_epoch().count()));
        convertedSecond_ = second;
    }
    LocalTime local = converted_;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - second).count();
    local.millisecond = static_cast<int>(ms);
    // The cached value stands at the whole second, so the milliseconds go into both the field and
    // the instant.
    local.utcMs += ms;
    local.steadyMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady.time_since_epoch()).count();
    return local;
}

ManualClock::ManualClock(LocalTime time) : utcMs_(withInstant(time).utcMs) {}

LocalTime ManualClock::now() const {
    LocalTime t = localTimeAt(utcMs_);
    t.steadyMs = steadyMs_;
    return t;
}

void ManualClock::set(LocalTime time) {
    // Just the calendar fields count: any utcMs in the argument is recomputed.
    utcMs_ = withInstant(time).utcMs;
}

void ManualClock::advanceMilliseconds(std::int64_t milliseconds) {
    utcMs_ += milliseconds;
    steadyMs_ += milliseconds;
}

}  // namespace quvo
