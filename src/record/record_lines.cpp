#include "record/record_lines.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <string>

#include "text/gbk.hpp"
#include "text/json_writer.hpp"

namespace quvo::record {

namespace {

constexpr std::string_view kOverload = "-OVLD-";

QByteArray utf8(std::string_view gbk) {
    return fromGbk(gbk).toUtf8();
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// JSON's number grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s) {
    std::size_t i = 0;
    // Moves i past a run of digits and returns how many there were, so 0 means a required digit is
    // missing.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && isDigit(s[i])) {
            ++i;
        }
        return i - from;
    };
    if (i < s.size() && s[i] == '-') {
        ++i;
    }
    // A leading zero stands alone: in "007" the scan stops after the first 0 and the length check
    // at the end refuses the text.
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (digits() == 0) {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0) {
            return false;
        }
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    // Anything left over makes it no number, such as the unit in "12V".
    return i == s.size();
}

}  // namespace

QByteArray csvHeaderLine() {
    return utf8(dailylog::kHeader) + '\n';
}

QByteArray csvLine(const LocalTime& time, const dailylog::Readings& readings) {
    Text record = dailylog::recordText(time, readings);
    // The file puts the line end before each record; a stream puts it after.
    record.erase(0, dailylog::kLineEnd.size());
    return utf8(record) + '\n';
}

std::optional<QByteArray> jsonNumber(std::string_view text) {
    // JSON allows no plus sign before a number, so one is taken off before the check.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (!isJsonNumber(text)) {
        return std::nullopt;
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray jsonLine(const LocalTime& time, int utcOffsetSeconds, const dailylog::Readings& r,
                    Presence meter) {
    // \b and \f in the note as \u escapes, as the events files write them.
    json::Writer w(json::Escapes::Unicode);
    w.object().key("time").text(QLatin1String(isoTime(time, utcOffsetSeconds)));
    w.key("meter").text(QLatin1String(presenceWord(meter)));
    const auto readout = [&w](const char* key, std::string_view text) {
        const std::optional<QByteArray> number = jsonNumber(text);
        w.key(key).raw(number.value_or("null"));
        if (!number && text == kOverload) {
            w.key(std::string(key) + "_over_range").boolean(true);
        }
    };
    // Without the meter the boxes hold zeros or the last frame's values, neither of them a
    // reading.
    const bool present = meter == Presence::Present;
    const auto measured = [&](const char* key, std::string_view text) {
        if (present) {
            readout(key, text);
        } else {
            w.key(key).null();
        }
    };
    measured("voltage_V", r.voltage);
    measured("current_mA", r.current);
    measured("power_mW", r.power);
    // Volts over milliamperes: kilo-ohms (the day's file has always named the column mR).
    measured("resistance_kOhm", r.resistance);
    readout("energy_mWh", r.energy);
    readout("charge_mAh", r.charge);
    measured("temperature_C", r.temperature);
    w.key("note").text(fromGbk(r.note));
    w.key("port").raw(jsonNumber(r.port).value_or("null"));
    return w.end().takeLine();
}

}  // namespace quvo::record
