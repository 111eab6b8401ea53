#include "log/daily_log.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace quvo::dailylog {

namespace {

// 年 月 日 时 分 秒 in GBK.
constexpr std::string_view kYear = "\xC4\xEA";
constexpr std::string_view kMonth = "\xD4\xC2";
constexpr std::string_view kDay = "\xC8\xD5";
constexpr std::string_view kHour = "\xCA\xB1";
constexpr std::string_view kMinute = "\xB7\xD6";
constexpr std::string_view kSecond = "\xC3\xEB";
constexpr std::string_view kCelsius = "\xA1\xE6";

// QSaveFile names a temporary copy "<name>." followed by this many random letters.
constexpr qsizetype kTemporarySuffixLength = 6;

bool isAsciiLetter(QChar ch) {
    const char16_t u = ch.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// A leftover holds what the program was writing: nothing yet, or the start of a log file.
bool looksLikeLogContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray start = file.read(static_cast<qint64>(kHeader.size()));
    return kHeader.starts_with(std::string_view(start.constData(), start.size()));
}

}  // namespace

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
        // Not a file this program made whole: keep every byte and add the record at the end.
        result.append(content).append(recordBytes);
        return result;
    }
    result.append(content.first(headerSize)).append(recordBytes).append(content.sliced(headerSize));
    return result;
}

Outcome createWithHeader(const QString& path) {
    removeLeftovers(path);
    Text content(kHeader);
    content.append(kLineEnd);
    return replaceFileAtomically(
        path, QByteArrayView(content.data(), static_cast<qsizetype>(content.size())));
}

Outcome insertRecord(const QString& path, std::string_view record, const MidwayHook& midway) {
    removeLeftovers(path);
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly)) {
        return {false, old.errorString()};
    }
    const QByteArray content = old.readAll();
    if (old.error() != QFileDevice::NoError) {
        return {false, old.errorString()};
    }
    old.close();
    return replaceFileAtomically(path, withRecord(content, record), midway);
}

bool isTemporaryName(QStringView candidate, QStringView fileName) {
    if (candidate.size() != fileName.size() + 1 + kTemporarySuffixLength ||
        !candidate.startsWith(fileName) || candidate[fileName.size()] != u'.') {
        return false;
    }
    const QStringView suffix = candidate.last(kTemporarySuffixLength);
    if (!std::all_of(suffix.begin(), suffix.end(), isAsciiLetter)) {
        return false;
    }
    // Someone's "backup", "BEFORE" or "Edited" copy is left alone. The save file's random
    // letters take one of these shapes once in about twenty names; such a leftover just stays.
    const auto lower = [](QChar ch) { return ch.isLower(); };
    const auto upper = [](QChar ch) { return ch.isUpper(); };
    const bool allLower = std::all_of(suffix.begin(), suffix.end(), lower);
    const bool allUpper = std::all_of(suffix.begin(), suffix.end(), upper);
    const bool capitalised =
        suffix[0].isUpper() && std::all_of(suffix.begin() + 1, suffix.end(), lower);
    return !allLower && !allUpper && !capitalised;
}

void removeLeftovers(const QString& path) {
    const QFileInfo target(path);
    const QString name = target.fileName();
    // The filter is only a first cut (it ignores letter case); the name test decides.
    const QFileInfoList candidates = target.absoluteDir().entryInfoList(
        {name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& candidate : candidates) {
        if (candidate.isFile() && !candidate.isSymLink() &&
            isTemporaryName(candidate.fileName(), name) &&
            looksLikeLogContent(candidate.filePath())) {
            QFile::remove(candidate.filePath());
        }
    }
}

}  // namespace quvo::dailylog
