/*
 * Converts between the fields of a wall clock, a QDateTime and a plain count of seconds.
 * SystemClock caches its last conversion, while ManualClock moves by a round trip through
 * QDateTime.
 */
#include "state/clock.hpp"

#include <QDateTime>

namespace quvo {

std::int64_t LocalTime::wallSeconds() const {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // Whole days since 1970-01-01, so 1970-01-02 00:00:05 gives 1 * 86400 + 5 = 86405.
    const std::int64_t days = sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {
LocalTime fromQt(const QDateTime& dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}
}  // namespace

QDateTime dateTimeOf(const LocalTime& t, Qt::TimeSpec spec) {
    return QDateTime(QDate(t.year, t.month, t.day),
                     QTime(t.hour, t.minute, t.second, t.millisecond), spec);
}

LocalTime SystemClock::now() const {
    const auto now = std::chrono::system_clock::now();
    const auto second = std::chrono::floor<std::chrono::seconds>(now);
    // Any other second converts anew, an earlier one too, so a clock set back is followed.
    if (second != convertedSecond_) {
        converted_ = fromQt(QDateTime::fromSecsSinceEpoch(second.time_since_epoch().count()));
        convertedSecond_ = second;
    }
    LocalTime local = converted_;
    local.millisecond = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now - second).count());
    return local;
}

void ManualClock::advance(int seconds) {
    // In UTC no hour is skipped or repeated by daylight saving: 23:59:59 plus 1 is the next day's
    // 00:00:00.
    time_ = fromQt(dateTimeOf(time_, Qt::UTC).addSecs(seconds));
}

void ManualClock::advanceMilliseconds(std::int64_t milliseconds) {
    time_ = fromQt(dateTimeOf(time_, Qt::UTC).addMSecs(milliseconds));
}

}  // namespace quvo
