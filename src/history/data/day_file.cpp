#include "history/data/day_file.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "log/daily_log.hpp"
#include "log/record_fields.hpp"
#include "state/clock.hpp"
#include "text/numeric_text.hpp"

namespace quvo::history {

namespace {

// The digits' count after the point, and the value where the digits alone give it exactly: up
// to 15 digits and a power of ten up to 10^15 are exact doubles, so their quotient is the
// correctly rounded value of the text, what the window's reading rule gives. Stricter than that
// rule, which takes any prefix: a field cut short by a torn line must not pass for a number.
bool isNumberText(std::string_view text, std::uint8_t& decimals, std::optional<double>& fast) {
    const std::optional<dailylog::NumberText> n = dailylog::scanNumber(text);
    if (!n) {
        return false;
    }
    if (n->exponent) {
        decimals = kShortestDigits;
        return true;
    }
    decimals = static_cast<std::uint8_t>(std::min<std::size_t>(n->decimals, 60));
    if (n->digits <= 15) {
        static constexpr std::array<double, 16> kPowers = {
            1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const double value = static_cast<double>(n->leading) / kPowers[n->decimals];
        fast = n->negative ? -value : value;
    }
    return true;
}

std::optional<float> readout(std::string_view text, bool mayOverload, std::uint8_t& decimals) {
    if (mayOverload && text == dailylog::kOverload) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    std::optional<double> fast;
    if (!isNumberText(text, decimals, fast)) {
        return std::nullopt;
    }
    if (fast) {
        return static_cast<float>(*fast);
    }
    return static_cast<float>(textToReal(text));
}

}  // namespace

void Skipped::add(std::int64_t line) {
    if (count == 0) {
        firstLine = line;
    }
    ++count;
}

void Skipped::add(const Skipped& other) {
    if (other.count == 0) {
        return;
    }
    if (count == 0 || other.firstLine < firstLine) {
        firstLine = other.firstLine;
    }
    count += other.count;
}

std::optional<std::int64_t> parseTimeText(std::string_view text) {
    // The log's own reader of the text, so the viewer takes as a record what the writer does.
    const std::optional<LocalTime> time = dailylog::parseTimeText(text);
    if (!time) {
        return std::nullopt;
    }
    return time->wallSeconds();
}

std::optional<Reading> parseRecord(std::string_view line, TimeTextCache* cache) {
    dailylog::RecordFields split;
    if (!dailylog::splitRecord(line, split)) {
        return std::nullopt;
    }
    const std::array<std::string_view, 15>& fields = split.fixed;
    const std::string_view port = split.port;
    if (port.empty() || !std::all_of(port.begin(), port.end(), dailylog::isDigit)) {
        return std::nullopt;
    }
    static_assert(dailylog::kUnits.size() == kChannelCount);
    Reading reading;
    if (cache != nullptr && !cache->text.empty() && fields[0] == cache->text) {
        reading.second = cache->second;
    } else {
        const auto when = parseTimeText(fields[0]);
        if (!when) {
            return std::nullopt;
        }
        reading.second = *when;
        if (cache != nullptr) {
            cache->text.assign(fields[0]);
            cache->second = *when;
        }
    }
    for (int c = 0; c < kChannelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        if (fields[2 * k + 2] != dailylog::kUnits[k]) {
            return std::nullopt;
        }
        const bool mayOverload =
            c == static_cast<int>(Channel::Power) || c == static_cast<int>(Channel::Resistance);
        const auto value = readout(fields[2 * k + 1], mayOverload, reading.decimals[k]);
        if (!value) {
            return std::nullopt;
        }
        reading.values[k] = *value;
    }
    return reading;
}

std::int64_t parseLines(QByteArrayView bytes, std::int64_t firstLineNumber,
                        std::vector<Reading>& out, Skipped& skipped) {
    const std::string_view all(bytes.data(), static_cast<std::size_t>(bytes.size()));
    std::int64_t number = firstLineNumber;
    TimeTextCache times;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
        if (end == std::string_view::npos) {
            end = all.size();
        }
        std::string_view line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line != kHeader) {
            if (auto reading = parseRecord(line, &times)) {
                out.push_back(*reading);
            } else {
                skipped.add(number);
            }
        }
        ++number;
        start = next;
    }
    return number;
}

void orderOldestFirst(std::vector<Reading>& readings) {
    std::reverse(readings.begin(), readings.end());
    const auto bySecond = [](const Reading& a, const Reading& b) { return a.second < b.second; };
    if (!std::is_sorted(readings.begin(), readings.end(), bySecond)) {
        std::stable_sort(readings.begin(), readings.end(), bySecond);
    }
}

ParsedDay parseDay(QByteArrayView content) {
    ParsedDay day;
    // A record line is about 90 bytes; reserving for that saves the vector's regrowth.
    day.readings.reserve(static_cast<std::size_t>(content.size() / 80 + 1));
    parseLines(content, 1, day.readings, day.skipped);
    orderOldestFirst(day.readings);
    return day;
}

}  // namespace quvo::history
