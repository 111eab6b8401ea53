#pragma once
// Reading the day's CSV log as the meter window writes it: GBK bytes, CR LF line ends, the 119-byte
// header, then the records newest first, each of 17 comma-separated fields whose first field is
// the date and time without leading zeros ("2021年3月5日11时5分" is 11:05:00). A line that is not
// such a record is skipped and counted, never fatal: a torn write, an edit by hand or a file that
// was shorter than its header when recording began all leave such lines.

#include <QByteArrayView>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/data/value_digits.hpp"
#include "log/day_file_format.hpp"

namespace quvo::history {

// The readouts of a record, in the order of the file's columns.
enum class Channel : int { Voltage, Current, Power, Resistance, Energy, Charge, Temperature };
inline constexpr int kChannelCount = 7;

// The header line of a day's file, without its line end.
using dailylog::kHeader;

// One record. The time is the clock text of the file read as seconds since 1970-01-01 00:00 of the
// same wall clock (no time zone, so a day is always 86,400 seconds and the labels match the file).
// A value of "-OVLD-" (power, resistance) is not a number.
struct Reading {
    std::int64_t second = 0;
    std::array<float, kChannelCount> values{};
    // Digits after the point of each readout as the file wrote it (kShortestDigits for a value in
    // exponent notation, or not known); an overloaded value's mean nothing.
    std::array<std::uint8_t, kChannelCount> decimals = {
        kShortestDigits, kShortestDigits, kShortestDigits, kShortestDigits,
        kShortestDigits, kShortestDigits, kShortestDigits};
};

// Lines that are neither the header, nor blank, nor a record.
struct Skipped {
    std::int64_t count = 0;
    std::int64_t firstLine = 0;  // 1-based; 0 when none
    void add(std::int64_t line);
    void add(const Skipped& other);
};

struct ParsedDay {
    std::vector<Reading> readings;  // oldest first
    Skipped skipped;
};

// A record's time text as the log reads it (dailylog::parseTimeText), as wall clock seconds.
std::optional<std::int64_t> parseTimeText(std::string_view field);

// One line without its line end. Numbers follow the window's text rules; the unit fields must be
// the ones the window writes.
// The last time text read and its second: records come ten a second, so most share the text of
// the one before.
struct TimeTextCache {
    std::string text;
    std::int64_t second = 0;
};
std::optional<Reading> parseRecord(std::string_view line, TimeTextCache* cache = nullptr);

// Lines of `bytes` (LF or CR LF ends) in file order, newest first as the file has them; line
// numbers in `skipped` count from `firstLineNumber`. The header line is recognised and passed over.
// Returns the number of the line after the last.
std::int64_t parseLines(QByteArrayView bytes, std::int64_t firstLineNumber,
                        std::vector<Reading>& out, Skipped& skipped);

// Records in file order (newest first) put oldest first, by time; those of one second keep the
// order in which they were written.
void orderOldestFirst(std::vector<Reading>& readings);

// A whole file's content, oldest record first. Records are ordered by their time; those of one
// second keep the order in which they were written.
ParsedDay parseDay(QByteArrayView content);

}  // namespace quvo::history
