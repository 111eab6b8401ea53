/*
 * Turns clock readings and instants into ISO 8601 texts and reads such texts back. Two of the
 * writers build their text field by field through appendFields, while the one for an instant
 * leaves the formatting to Qt. Reading goes through parseIsoTime, which checks fixed character
 * positions and then settles the instant from the offset it finds; the wall-clock reader reuses it
 * and keeps only the local fields.
 */
#include "state/time_text.hpp"

#include <QDateTime>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>

namespace quvo {

namespace {

// `value` in at least `width` digits, zeros in front; a CSV export writes one per field of a row,
// so no allocation.
void appendNumber(std::string& out, int value, int width) {
    // Twelve characters hold every 32-bit int with its sign (at most 11), so to_chars cannot run
    // out of room.
    std::array<char, 12> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    for (auto n = result.ptr - digits.data(); n < width; ++n) {
        out.push_back('0');
    }
    out.append(digits.data(), result.ptr);
}

// "2021-03-05T11:37:07", and ".250" when `millisecond` is given.
void appendFields(std::string& out, int year, int month, int day, int hour, int minute, int second,
                  std::optional<int> millisecond) {
    appendNumber(out, year, 4);
    out.push_back('-');
    appendNumber(out, month, 2);
    out.push_back('-');
    appendNumber(out, day, 2);
    out.push_back('T');
    appendNumber(out, hour, 2);
    out.push_back(':');
    appendNumber(out, minute, 2);
    out.push_back(':');
    appendNumber(out, second, 2);
    if (millisecond) {
        out.push_back('.');
        appendNumber(out, *millisecond, 3);
    }
}

// Rounds down where C++ division rounds towards zero: -1 / 86400000 is 0 there but -1 here, so a
// time before 1970 falls on the previous day with a non-negative rest.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool parseIsoTime(const QString& text, LocalTime* out) {
    const auto number = [&](qsizetype from, qsizetype count, int* value) {
        // A text that is too short fails here instead of being read past its end.
        if (from + count > text.size()) {
            return false;
        }
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') {
                return false;
            }
            n = n * 10 + (c - u'0');
        }
        *value = n;
        return true;
    };
    LocalTime t;
    if (!number(0, 4, &t.year) || !number(5, 2, &t.month) || !number(8, 2, &t.day) ||
        !number(11, 2, &t.hour) || !number(14, 2, &t.minute) || !number(17, 2, &t.second)) {
        return false;
    }
    // The digits checked above reach index 18, so these positions exist and need no length test of
    // their own.
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':') {
        return false;
    }
    qsizetype at = 19;
    if (text.size() > at && text[at] == u'.') {
        if (!number(20, 3, &t.millisecond)) {
            return false;
        }
        at = 23;
    }
    // Second 60 is let through for a leap second.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 60) {
        return false;
    }
    int hours = 0;
    int minutes = 0;
    if (text.size() >= at + 6 && (text[at] == u'+' || text[at] == u'-') &&
        number(at + 1, 2, &hours) && text[at + 3] == u':' && number(at + 4, 2, &minutes)) {
        // 11:37:07 at +01:00 has the offset 3600 and is the instant 10:37:07 UTC, hence the
        // subtraction below.
        t.utcOffsetSeconds = (text[at] == u'-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        t.utcMs = (t.wallSeconds() - t.utcOffsetSeconds) * 1000 + t.millisecond;
    } else if (text.size() > at && text[at] == u'Z') {
        t.utcMs = t.wallMilliseconds();
    } else {
        t = withInstant(t);
    }
    *out = t;
    return true;
}

QByteArray isoTime(const LocalTime& t, int utcOffsetSeconds) {
    std::string out;
    appendFields(out, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    // The sign is written apart, so the split works on the magnitude: -5400 seconds are 90
    // minutes, written "-01:30".
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    out.push_back(utcOffsetSeconds < 0 ? '-' : '+');
    appendNumber(out, offsetMinutes / 60, 2);
    out.push_back(':');
    appendNumber(out, offsetMinutes % 60, 2);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

void appendWallIsoTime(std::string& out, std::int64_t wallMs, bool withMs) {
    using namespace std::chrono;
    // 90061001 is day 1 with 3661001 ms left over, which gives 1970-01-02T01:01:01, and ".001"
    // with milliseconds.
    const std::int64_t days = floorDiv(wallMs, 86400000);
    const std::int64_t inDay = wallMs - days * 86400000;
    const year_month_day date{sys_days{std::chrono::days{days}}};
    appendFields(
        out, static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
        static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(inDay / 3600000),
        static_cast<int>(inDay / 60000 % 60), static_cast<int>(inDay / 1000 % 60),
        withMs ? std::optional<int>(static_cast<int>(inDay % 1000)) : std::nullopt);
}

int localUtcOffset(const LocalTime& t) {
    // An instant of 0 stands for "not set"; such a time gets its offset from the zone rules below.
    if (t.utcMs != 0) {
        return t.utcOffsetSeconds;  // a clock's reading knows its offset
    }
    LocalTime whole = t;
    whole.millisecond = 0;
    return dateTimeOf(whole, Qt::LocalTime).offsetFromUtc();
}

std::optional<qint64> wallMillisecondsOf(const QString& isoTime) {
    LocalTime time;
    if (!parseIsoTime(isoTime, &time)) {
        return std::nullopt;
    }
    return time.wallMilliseconds();
}

QString isoTime(qint64 msecs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    // Qt writes no offset for a time in local time; converting it to a fixed offset first makes
    // toString add one.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace quvo
