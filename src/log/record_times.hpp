#pragma once
// The record times file beside each day's file ("QUVO2021315.times" beside "QUVO2021315.csv"):
// one line for each record the day's journal took, in the order taken, with what the day's file
// cannot hold: the record's instant to the millisecond and whether the meter was there.
//
//   utc_ms,local_time,monotonic_ms,meter
//   1615806030512,2021-03-15T12:00:30.512+01:00,86400123,present
//
// utc_ms is the instant (milliseconds since 1970 UTC); local_time the same instant as the day's
// file counts it, with its offset; monotonic_ms the monotonic clock (an arbitrary zero, for
// durations within one program's session); meter is "present" or "away". Lines are appended and
// flushed to the disk as the journal's entries are; a line cut short by a crash is left out by
// readers, as are lines that do not read.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "state/clock.hpp"

namespace quvo::dailylog {

inline constexpr const char* kTimesHeader = "utc_ms,local_time,monotonic_ms,meter\n";

// "QUVO2021315.times" for "QUVO2021315.csv" (a path works as well as a name).
QString timesNameFor(const QString& dayFileName);
// One record's line, its line end included.
QByteArray timesLine(const LocalTime& time, bool present);

struct RecordTime {
    std::int64_t utcMs = 0;
    std::int64_t wallSeconds = 0;  // the local wall clock's second, as the day's file has it
    std::int64_t monotonicMs = 0;
    bool present = false;
};

// The lines of a times file's bytes, in file order; the header and lines that do not read are
// left out.
std::vector<RecordTime> readRecordTimes(const QByteArray& bytes);

}  // namespace quvo::dailylog
