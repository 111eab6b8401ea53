#pragma once
// Day's files for the history tests, written by the meter window's own log code, so the reader is
// tested on the bytes the window really writes.

#include <QString>
#include <cmath>
#include <string>

#include "log/daily_log.hpp"
#include "state/clock.hpp"
#include "text/numeric_text.hpp"

namespace quvo::history::test {

// The readouts of record number k, all different, as the window's boxes would hold them.
inline dailylog::Readings readingsFor(int k, const char* power = nullptr) {
    return {formatFixed(10 + k * 0.001, 3),
            formatFixed(100 + k * 0.01, 2),
            power != nullptr ? Text(power) : formatFixed(1000 + k * 0.1, 2),
            formatFixed(0.1 + k * 0.0001, 4),
            formatFixed(k * 0.01, 3),
            formatFixed(k * 0.001, 4),
            "+25.3",
            "QUVO_T",
            "1"};
}

// Seconds since 1970 of a wall-clock time, as the reader counts them.
inline std::int64_t secondsOf(const LocalTime& t) {
    using namespace std::chrono;
    const auto days = sys_days(std::chrono::year{t.year} / t.month / t.day).time_since_epoch();
    return days.count() * 86400LL + t.hour * 3600 + t.minute * 60 + t.second;
}

// A new day's file as the window makes it: the header on the first tick, a record on every
// later one.
inline void startDay(const QString& path) {
    dailylog::createWithHeader(path);
}

inline void record(const QString& path, const LocalTime& t, const dailylog::Readings& r) {
    dailylog::insertRecord(path, dailylog::recordText(t, r));
}

}  // namespace quvo::history::test
