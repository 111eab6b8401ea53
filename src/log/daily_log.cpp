#include "log/daily_log.hpp"

#include "files/safe_file.hpp"

namespace quvo::dailylog {

QString fileName(const LocalTime& time) {
    const Text name =
        "QUVO" + intToText(time.year) + intToText(time.month) + intToText(time.day) + ".csv";
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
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
        text.append(intToText(time.hour)).append(kHour);
        text.append(intToText(time.minute)).append(kMinute);
    } else if (time.hour != 0) {
        text.append(intToText(time.hour)).append(kHour);
    }
    return text;
}

Text recordText(const LocalTime& time, const Readings& r) {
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
        result.append(header)
            .append(recordBytes)
            .append(kLineEnd.data(), static_cast<qsizetype>(kLineEnd.size()));
        if (!header.startsWith(content)) {
            result.append(content);
        }
        return result;
    }
    result.append(content.first(headerSize)).append(recordBytes).append(content.sliced(headerSize));
    return result;
}

Outcome createWithHeader(const QString& path) {
    Text content(kHeader);
    content.append(kLineEnd);
    return replaceFileAtomically(
        path, QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
}

Outcome insertRecord(const QString& path, std::string_view record, const MidwayHook& midway) {
    QByteArray content;
    QString error;
    if (!safefile::readWhole(path, &content, &error)) {
        return {false, error};
    }
    return replaceFileAtomically(path, withRecord(content, record), midway);
}

}  // namespace quvo::dailylog
