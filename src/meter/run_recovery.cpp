#include "meter/run_recovery.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <vector>

#include "files/folder_names.hpp"
#include "log/daily_log.hpp"
#include "log/day_file_format.hpp"
#include "log/log_journal.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

namespace {

// Events files looked at, newest first: a run longer than this many days is not looked for.
constexpr int kEventFiles = 3;
constexpr int kLongestRunDays = 31;

struct PresenceChange {
    qint64 msecs = 0;
    bool present = true;
    QString reason;
};

qint64 msecsOf(const LocalTime& time) {
    return dateTimeOf(time, Qt::LocalTime).toMSecsSinceEpoch();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "2021年3月5日11时37分7秒" (or down to the last unit that is not zero) as a local time.
std::optional<LocalTime> parseTimeText(std::string_view text) {
    LocalTime t;
    const std::pair<std::string_view, int LocalTime::*> units[] = {
        {dailylog::kYear, &LocalTime::year},     {dailylog::kMonth, &LocalTime::month},
        {dailylog::kDay, &LocalTime::day},       {dailylog::kHour, &LocalTime::hour},
        {dailylog::kMinute, &LocalTime::minute}, {dailylog::kSecond, &LocalTime::second}};
    std::size_t at = 0;
    std::size_t unit = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
            ++end;
        }
        if (end == at || end - at > 4) {
            return std::nullopt;
        }
        const int value = textToInt(text.substr(at, end - at));
        while (unit < std::size(units) &&
               text.substr(end, units[unit].first.size()) != units[unit].first) {
            ++unit;
        }
        if (unit == std::size(units)) {
            return std::nullopt;
        }
        t.*(units[unit].second) = value;
        at = end + units[unit].first.size();
        ++unit;
    }
    if (unit < 3) {
        return std::nullopt;
    }
    return t;
}

// One record of the day's file (with or without its line end) as the run's sample.
std::optional<run::Sample> recordSample(QByteArrayView record) {
    std::string_view line(record.data(), static_cast<std::size_t>(record.size()));
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    const std::vector<Text> fields = splitText(line, ",");
    if (fields.size() < 17) {
        return std::nullopt;
    }
    const std::optional<LocalTime> time = parseTimeText(fields[0]);
    if (!time) {
        return std::nullopt;
    }
    run::Sample s;
    s.msecs = msecsOf(*time);
    s.steadyMs = s.msecs;
    s.present = true;
    s.volts = textToReal(fields[1]);
    s.milliamps = textToReal(fields[3]);
    s.energy = textToReal(fields[9]);
    s.charge = textToReal(fields[11]);
    s.celsius = textToReal(fields[13]);
    return s;
}

// The records of one day: those in its file and those still in its journal.
void readDay(const QString& folder, const LocalTime& day, std::vector<run::Sample>& into) {
    const QString name = dailylog::fileName(day);
    const QString path = QDir(folder).filePath(name);
    const QByteArray content = readAll(path);
    for (const QByteArray& line : content.split('\n')) {
        if (const std::optional<run::Sample> s = recordSample(line)) {
            into.push_back(*s);
        }
    }
    const QByteArray journal = readAll(dailylog::journalName(path));
    if (!journal.isEmpty()) {
        const qint64 size = QFileInfo::exists(path) ? QFileInfo(path).size() : -1;
        for (const QByteArray& record : dailylog::readJournal(journal, size, name).pending) {
            if (const std::optional<run::Sample> s = recordSample(record)) {
                into.push_back(*s);
            }
        }
    }
}

}  // namespace

std::optional<RunEnded> finishInterruptedRun(const QString& folder, const LocalTime& now) {
    QFileInfoList files =
        newestFirstIn(folder, {QLatin1String("QUVO"), QLatin1String(".events")}, QDir::Files);
    if (files.size() > kEventFiles) {
        files = files.mid(0, kEventFiles);
    }
    std::reverse(files.begin(), files.end());  // oldest first

    std::optional<QJsonObject> open;
    qint64 startMsecs = 0;
    qint64 lastEventMsecs = 0;
    std::vector<PresenceChange> changes;
    bool restarted = false;  // a later program started: the run ended with the one before it
    for (const QFileInfo& file : files) {
        for (const QByteArray& line : readAll(file.filePath()).split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            const QString name = event.value(QLatin1String("event")).toString();
            const QDateTime time = QDateTime::fromString(
                event.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
            if (name.isEmpty() || !time.isValid()) {
                continue;  // a line a kill cut short, or none of ours
            }
            const qint64 msecs = time.toMSecsSinceEpoch();
            if (name == QLatin1String("run-start")) {
                open = event;
                startMsecs = msecs;
                lastEventMsecs = msecs;
                changes.clear();
                restarted = false;
            } else if (name == QLatin1String("run-stop")) {
                open.reset();
            } else if (!open || restarted) {
                continue;
            } else if (name == QLatin1String("program-start")) {
                restarted = true;
                continue;
            } else if (name == QLatin1String("meter-lost") ||
                       name == QLatin1String("meter-silent") ||
                       name == QLatin1String("disconnected") ||
                       name == QLatin1String("connect-failed")) {
                const QString reason = event.value(QLatin1String("reason")).toString();
                changes.push_back({msecs, false, reason.isEmpty() ? name : reason});
            } else if (name == QLatin1String("meter-back") ||
                       name == QLatin1String("meter-speaking") ||
                       name == QLatin1String("connected")) {
                changes.push_back({msecs, true, {}});
            }
            lastEventMsecs = msecs;
        }
    }
    if (!open) {
        return std::nullopt;
    }
    const QString resultPath = open->value(QLatin1String("result")).toString();
    if (resultPath.isEmpty() || QFileInfo::exists(resultPath)) {
        return std::nullopt;
    }

    // Every record from the run's day to today, oldest first.
    std::vector<run::Sample> records;
    const QDate first = QDateTime::fromMSecsSinceEpoch(startMsecs).date();
    const QDate last = dateTimeOf(now, Qt::LocalTime).date();
    for (QDate day = first; day <= last && first.daysTo(day) <= kLongestRunDays;
         day = day.addDays(1)) {
        readDay(folder, {day.year(), day.month(), day.day()}, records);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const run::Sample& a, const run::Sample& b) { return a.msecs < b.msecs; });
    // A record counts from the second the run started in: records carry whole seconds.
    const qint64 fromMsecs = startMsecs - startMsecs % 1000;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [&](const run::Sample& s) { return s.msecs < fromMsecs; }),
                  records.end());

    const auto presenceAt = [&](qint64 msecs) {
        PresenceChange state;
        for (const PresenceChange& change : changes) {
            if (change.msecs <= msecs) {
                state = change;
            }
        }
        return state;
    };
    run::Sample zero;
    zero.msecs = startMsecs;
    zero.steadyMs = startMsecs;
    zero.present = presenceAt(startMsecs).present;
    zero.energy = open->value(QLatin1String("energy_mWh")).toDouble();
    zero.charge = open->value(QLatin1String("charge_mAh")).toDouble();
    run::RunFigures figures(zero);
    qint64 end = std::max(startMsecs, lastEventMsecs);
    for (run::Sample s : records) {
        const PresenceChange presence = presenceAt(s.msecs);
        s.present = presence.present;
        s.awayReason = presence.reason;
        figures.add(s);
        end = std::max(end, s.msecs);
    }

    RunEnded ended;
    ended.result.name = open->value(QLatin1String("name")).toString();
    for (const QJsonValue& c : open->value(QLatin1String("conditions")).toArray()) {
        ended.result.conditions << c.toString();
    }
    ended.result.stopReason = QLatin1String(run::kEndedUnexpectedly);
    ended.result.figures = figures.figures(end);
    ended.path = resultPath;
    ended.written = run::writeResult(resultPath, ended.result);
    return ended;
}

}  // namespace quvo
