#pragma once
// A record line of the day's file split into its fields, and a readout's number text scanned:
// the one reading of a record that the writer's check, the log's reader of a day and the viewer's
// parallel reader share. Inline, as the viewer runs it on every field of millions of lines.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "log/day_file_format.hpp"

namespace quvo::dailylog {

// Power and resistance over the meter's range.
inline constexpr std::string_view kOverload = "-OVLD-";
// The readouts' units, in the order of their fields.
inline constexpr std::array<std::string_view, 7> kUnits = {"V",   "mA",  "mW",    "mR",
                                                           "mWh", "mAh", kCelsius};

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A record line without its line ends: fields 1 to 15 are fixed (the time, then each readout
// followed by its unit); the note may hold commas, so the port is the last field and the note is
// whatever lies between.
struct RecordFields {
    std::array<std::string_view, 15> fixed;
    std::string_view note;
    std::string_view port;
};

// False when the line has fewer than 17 fields. Into `f`: the viewer's reader keeps one for
// every line.
inline bool splitRecord(std::string_view line, RecordFields& f) {
    std::size_t start = 0;
    std::size_t at = 0;
    for (std::string_view& field : f.fixed) {
        // The fields are short: a plain scan beats a search each.
        while (at < line.size() && line[at] != ',') {
            ++at;
        }
        if (at == line.size()) {
            return false;
        }
        field = line.substr(start, at - start);
        start = ++at;
    }
    const std::size_t lastComma = line.rfind(',');
    if (lastComma < start) {
        return false;  // no note field before the port
    }
    f.note = line.substr(start, lastComma - start);
    f.port = line.substr(lastComma + 1);
    return true;
}

// A number as the numeric text rules write a readout: an optional sign, digits with at most one
// point, an optional exponent.
struct NumberText {
    bool negative = false;
    std::size_t digits = 0;    // before and after the point
    std::size_t decimals = 0;  // after the point
    std::int64_t leading = 0;  // the first 15 digits as a whole number, the point left out
    bool exponent = false;
};

// Nothing when `text` is not all one such number.
inline std::optional<NumberText> scanNumber(std::string_view text) {
    NumberText n;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        n.negative = text[i] == '-';
        ++i;
    }
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            n.decimals += point ? 1 : 0;
            if (++n.digits <= 15) {
                n.leading = n.leading * 10 + (text[i] - '0');
            }
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (n.digits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        n.exponent = true;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exponent = i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        if (i == exponent) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return n;
}

}  // namespace quvo::dailylog
