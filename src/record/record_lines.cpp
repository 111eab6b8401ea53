#include "record/record_lines.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>

#include "text/gbk.hpp"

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
    return i == s.size();
}

void appendString(QByteArray& out, const QString& text) {
    out.append('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
            case u'"':
                out.append("\\\"");
                break;
            case u'\\':
                out.append("\\\\");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            default:
                if (u < 0x20) {
                    out.append("\\u00").append(QByteArray::number(u, 16).rightJustified(2, '0'));
                } else {
                    out.append(QString(ch).toUtf8());
                }
        }
    }
    out.append('"');
}

QByteArray twoDigits(int n) {
    return QByteArray::number(n).rightJustified(2, '0');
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
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (!isJsonNumber(text)) {
        return std::nullopt;
    }
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray isoTime(const LocalTime& t, int utcOffsetSeconds) {
    QByteArray out = QByteArray::number(t.year).rightJustified(4, '0');
    out.append('-').append(twoDigits(t.month)).append('-').append(twoDigits(t.day));
    out.append('T').append(twoDigits(t.hour)).append(':').append(twoDigits(t.minute));
    out.append(':').append(twoDigits(t.second));
    const int offsetMinutes = std::abs(utcOffsetSeconds) / 60;
    out.append(utcOffsetSeconds < 0 ? '-' : '+');
    out.append(twoDigits(offsetMinutes / 60)).append(':').append(twoDigits(offsetMinutes % 60));
    return out;
}

int localUtcOffset(const LocalTime& t) {
    return dateTimeOf(t, Qt::LocalTime).offsetFromUtc();
}

QByteArray jsonLine(const LocalTime& time, int utcOffsetSeconds, const dailylog::Readings& r) {
    QByteArray out("{\"time\":\"");
    out.append(isoTime(time, utcOffsetSeconds)).append('"');
    const auto readout = [&out](const char* key, std::string_view text) {
        out.append(",\"").append(key).append("\":");
        if (const std::optional<QByteArray> number = jsonNumber(text)) {
            out.append(*number);
            return;
        }
        out.append("null");
        if (text == kOverload) {
            out.append(",\"").append(key).append("_over_range\":true");
        }
    };
    readout("voltage_V", r.voltage);
    readout("current_mA", r.current);
    readout("power_mW", r.power);
    // Volts over milliamperes: kilo-ohms (the day's file has always named the column mR).
    readout("resistance_kOhm", r.resistance);
    readout("energy_mWh", r.energy);
    readout("charge_mAh", r.charge);
    readout("temperature_C", r.temperature);
    out.append(",\"note\":");
    appendString(out, fromGbk(r.note));
    out.append(",\"port\":").append(jsonNumber(r.port).value_or("null"));
    out.append("}\n");
    return out;
}

}  // namespace quvo::record
