#pragma once
// The one reader of what a day's recording left: the day's file (newest first on disk), the
// records its journal still holds, and the day's times file, given back as one stream of records
// oldest first, each with its instant to the millisecond and the meter's presence where the times
// file has them. It streams: the day's file is read backwards a chunk at a time and the times file
// forwards a line at a time, so a day of any size costs a few megabytes. Records are what the log
// writer's own check (recordFault) accepts; their numbers follow the program's text rules.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quvo::dailylog {

struct RecordedReading {
    std::int64_t wallSeconds = 0;  // the time text's local wall clock, as LocalTime counts it
    // The times file's instant and monotonic clock; without its line, the text's second by the
    // zone's rules (in the hour an autumn change repeats, the earlier) and that again.
    std::int64_t utcMs = 0;
    std::int64_t monotonicMs = 0;
    bool timed = false;   // a line of the times file gave the above and `present`
    bool present = true;  // without a line: the events say, or the meter is taken as there
    double volts = 0;
    double milliamps = 0;
    double energy = 0;  // the mWh readout
    double charge = 0;  // the mAh readout
    double celsius = 0;
};

// One record line (with or without its line ends); nothing when it is no record.
std::optional<RecordedReading> readRecordLine(std::string_view line);

// Calls `each` for every record of the day whose file is at `dayPath`, oldest first; `each`
// returns false to stop. False when the day's file and its journal are both missing.
bool forEachRecord(const QString& dayPath, const std::function<bool(const RecordedReading&)>& each);

}  // namespace quvo::dailylog
