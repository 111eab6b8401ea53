/*
 * Turns a local time and a set of readout texts into one CSV record, puts it into the day's file,
 * and checks such records when they are read back. On the way out, recordText builds on timeText,
 * insertRecord reads the whole file into memory, withRecord splices the record in behind the
 * header, and the result replaces the old file. On the way back, recordFault takes off the leading
 * CR LF and recordFieldsFault checks the fields in turn, stopping at the first fault. Both ways
 * meet in timeText and fileName: what was read is written again and compared. No state is kept
 * between calls.
 */
#include "log/daily_log.hpp"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <chrono>

#include "files/safe_file.hpp"
#include "log/record_fields.hpp"

namespace quvo::dailylog {

namespace {

// Digits (at most 9) followed by `unit`; advances `text` past both.
std::optional<int> numberBefore(std::string_view& text, std::string_view unit) {
    // Nine digits stay below 1,000,000,000, so `value` cannot overflow an int. With a tenth digit
    // the unit comparison below fails, because a digit stands where the unit should. On failure
    // `text` is left as it was.
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && isDigit(text[digits]) && digits < 9) {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || text.substr(digits, unit.size()) != unit) {
        return std::nullopt;
    }
    text.remove_prefix(digits + unit.size());
    return value;
}

}  // namespace

// The local time a time text names, when it is one exactly as timeText writes it.
std::optional<LocalTime> parseTimeText(std::string_view text) {
    std::string_view rest = text;
    const auto year = numberBefore(rest, kYear);
    const auto month = year ? numberBefore(rest, kMonth) : std::nullopt;
    const auto day = month ? numberBefore(rest, kDay) : std::nullopt;
    if (!day) {
        return std::nullopt;
    }
    LocalTime t{*year, *month, *day, 0, 0, 0};
    // Hour, minute and second, each present only with the one before it.
    int* const parts[] = {&t.hour, &t.minute, &t.second};
    const std::string_view units[] = {kHour, kMinute, kSecond};
    // Running out of text between units is a valid end: "11时5分" fills hour and minute and leaves
    // second at 0. The units are tried in this fixed order, so a time of day that begins with
    // minutes fails at the first.
    for (std::size_t k = 0; k < 3 && !rest.empty(); ++k) {
        const auto value = numberBefore(rest, units[k]);
        if (!value) {
            return std::nullopt;
        }
        *parts[k] = *value;
    }
    const std::chrono::year_month_day date{std::chrono::year{t.year},
                                           std::chrono::month(static_cast<unsigned>(t.month)),
                                           std::chrono::day(static_cast<unsigned>(t.day))};
    if (!rest.empty() || !date.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    // Writing the time again refuses what the digits alone let through, such as the leading zero
    // in "03月" or a midnight spelled out as "0时".
    const Text canonical = timeText(t);
    if (std::string_view(canonical) != text) {
        return std::nullopt;  // "11时0分" and the like: not as the clock writes it
    }
    return t;
}

namespace {

// A readout's text: a number as the numeric text rules write it; "nan" and "inf" too, which they
// write for those values.
bool isReadoutText(std::string_view text) {
    // The sign is taken off for the two words alone, so "-nan" and "+inf" pass; scanNumber gets
    // the text with its sign.
    const std::string_view body =
        text.starts_with('+') || text.starts_with('-') ? text.substr(1) : text;
    return body == "nan" || body == "inf" || scanNumber(text).has_value();
}

}  // namespace

QString fileName(const LocalTime& time) {
    const Text name =
        "QUVO" + intToText(time.year) + intToText(time.month) + intToText(time.day) + ".csv";
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QString besideDayFile(const QString& dayFileName, QLatin1String suffix) {
    QString name = dayFileName;
    // A name without this ending is kept whole: "day.txt" becomes "day.txt.events".
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        name.chop(4);
    }
    return name + suffix;
}

Text timeText(const LocalTime& time) {
    Text text = intToText(time.year);
    text.append(kYear).append(intToText(time.month)).append(kMonth);
    text.append(intToText(time.day)).append(kDay);
    // The clock shows only down to its last unit that is not zero; midnight shows the date alone.
    if (time.second != 0) {
        text.append(intToText(time.hour)).append(kHour);
        text.append(intToText(time.minute)).append(kMinute);
        text.append(intToText(time.second)).append(kSecond);
    } else if (time.minute != 0) {
        // A zero hour is written once a smaller unit shows: 00:05:00 gives "0时5分". Without it
        // parseTimeText would find no hour and refuse the text.
        text.append(intToText(time.hour)).append(kHour);
        text.append(intToText(time.minute)).append(kMinute);
    } else if (time.hour != 0) {
        text.append(intToText(time.hour)).append(kHour);
    }
    return text;
}

Text recordText(const LocalTime& time, const Readings& r) {
    // The line end goes in front because the record lands directly behind the header: its CR LF
    // ends the header line, and the CR LF that used to follow the header now ends the record.
    Text text(kLineEnd);
    text.append(timeText(time)).append(",");
    text.append(r.voltage).append(",V,");
    text.append(r.current).append(",mA,");
    text.append(r.power).append(",mW,");
    // The log has always called the resistance column mR, whatever the window's label says.
    text.append(r.resistance).append(",mR,");
    text.append(r.energy).append(",mWh,");
    text.append(r.charge).append(",mAh,");
    text.append(r.temperature).append(",").append(kCelsius).append(",");
    text.append(r.note).append(",");
    text.append(r.port);
    return text;
}

QByteArray withRecord(QByteArrayView content, std::string_view record) {
    const QByteArrayView recordBytes(record.data(), static_cast<qsizetype>(record.size()));
    QByteArray result;
    result.reserve(content.size() + recordBytes.size());
    const auto headerSize = static_cast<qsizetype>(kHeader.size());
    if (content.size() < headerSize) {
        const QByteArrayView header(kHeader.data(), headerSize);
        // The closing CR LF is the one createWithHeader puts behind the header, so the result
        // equals a complete header file with the record inserted.
        result.append(header)
            .append(recordBytes)
            .append(kLineEnd.data(), static_cast<qsizetype>(kLineEnd.size()));
        // Empty content counts as a start of the header, so nothing is added for it. Content such
        // as "abc" does not, and follows below the record.
        if (!header.startsWith(content)) {
            result.append(content);
        }
        return result;
    }
    // With H for the header, inserting A into "H CRLF" gives "H CRLF A CRLF", and then inserting B
    // gives "H CRLF B CRLF A CRLF". The first 119 bytes are taken as the header without being
    // compared with it.
    result.append(content.first(headerSize)).append(recordBytes).append(content.sliced(headerSize));
    return result;
}

Outcome createWithHeader(const QString& path) {
    Text content(kHeader);
    // Records go in before this line end, so it later closes the oldest one. Nothing here looks
    // for a file already at `path`; a day that has records goes through insertRecord instead.
    content.append(kLineEnd);
    return replaceFileAtomically(
        path, QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
}

Outcome insertRecord(const QString& path, std::string_view record, const MidwayHook& midway) {
    QByteArray content;
    QString error;
    // A failed read must end here: going on with empty content would replace the day's records
    // with a header and this one record.
    if (!safefile::readWhole(path, &content, &error)) {
        return {false, error};
    }
    return replaceFileAtomically(path, withRecord(content, record), midway);
}

}  // namespace quvo::dailylog

namespace quvo::dailylog {

std::optional<QString> recordFault(QByteArrayView record, const QString& dayFileName) {
    const std::string_view line(record.data(), static_cast<std::size_t>(record.size()));
    if (!line.starts_with(kLineEnd)) {
        return QStringLiteral("it does not begin with CR LF");
    }
    RecordFields split;
    LocalTime when;
    return recordFieldsFault(line.substr(kLineEnd.size()), dayFileName, split, when);
}

std::optional<QString> recordFieldsFault(std::string_view fields, const QString& dayFileName,
                                         RecordFields& split, LocalTime& when) {
    // Checked before the split, since the note may hold commas and a line break in it would make
    // one record read as two lines.
    if (fields.find_first_of("\r\n") != std::string_view::npos) {
        return QStringLiteral("a CR or LF inside it");
    }
    if (!splitRecord(fields, split)) {
        return QStringLiteral("fewer than 17 fields");
    }
    // These are views, not copies, so the record's bytes must outlive the caller's use of `split`.
    const std::array<std::string_view, 15>& field = split.fixed;
    const std::optional<LocalTime> time = parseTimeText(field[0]);
    if (!time) {
        return QStringLiteral("its time does not parse");
    }
    // From here on `when` is set even if a later check finds a fault; if the split or the time
    // fails, it keeps the caller's value.
    when = *time;
    // The date is checked through the file name, so records of both 11 January and 1 November 2021
    // fit QUVO2021111.csv.
    if (!dayFileName.isEmpty() && fileName(when) != QFileInfo(dayFileName).fileName()) {
        return QStringLiteral("it is dated %1-%2-%3, not a day of %4")
            .arg(when.year)
            .arg(when.month, 2, 10, QLatin1Char('0'))
            .arg(when.day, 2, 10, QLatin1Char('0'))
            .arg(QFileInfo(dayFileName).fileName());
    }
    // Field 0 is the time, then values and units alternate. The messages count from 1: for k = 0
    // the value is field[1], reported as field 2, and its unit is field[2], reported as field 3.
    for (std::size_t k = 0; k < kUnits.size(); ++k) {
        const std::string_view value = field[2 * k + 1];
        if (!isReadoutText(value) && value != kOverload) {
            return QStringLiteral("field %1 is not a readout").arg(2 * k + 2);
        }
        if (field[2 * k + 2] != kUnits[k]) {
            return QStringLiteral("field %1 is not its unit").arg(2 * k + 3);
        }
    }
    const std::string_view port = split.port;
    // all_of is true for an empty range, hence the separate test for an empty port. Nine digits at
    // most keep the number within an int.
    if (port.empty() || port.size() > 9 || !std::all_of(port.begin(), port.end(), isDigit)) {
        return QStringLiteral("its port field does not parse");
    }
    return std::nullopt;
}

}  // namespace quvo::dailylog
