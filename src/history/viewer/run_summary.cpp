#include "history/viewer/run_summary.hpp"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "history/draw/run_bands.hpp"
#include "history/viewer/command_line.hpp"
#include "log/event_log.hpp"
#include "log/recorded_day.hpp"
#include "run/run_result.hpp"
#include "state/clock.hpp"

namespace quvo::history {

namespace {

run::Sample sampleOf(const dailylog::RecordedReading& r) {
    run::Sample s;
    s.msecs = r.utcMs;
    s.steadyMs = r.monotonicMs;
    s.present = r.present;
    s.volts = r.volts;
    s.milliamps = r.milliamps;
    s.celsius = r.celsius;
    s.energy = r.energy;
    s.charge = r.charge;
    return s;
}

}  // namespace

std::optional<run::Figures> replayStretch(const QStringList& files, qint64 startMs, qint64 endMs) {
    // The days oldest first, by their first record (their names do not sort).
    std::vector<std::pair<qint64, QString>> days;
    std::vector<run::Sample> changes;
    for (const QString& file : files) {
        qint64 first = 0;
        if (!dailylog::forEachRecord(file, [&](const dailylog::RecordedReading& r) {
                first = r.utcMs;
                return false;
            })) {
            continue;
        }
        days.emplace_back(first, file);
        for (const dailylog::Event& e : dailylog::readEventsFile(dailylog::eventsNameFor(file))) {
            if (const std::optional<dailylog::PresenceChange> c = dailylog::presenceChangeOf(e)) {
                run::Sample at;
                at.msecs = c->utcMs;
                at.present = c->present;
                at.awayReason = c->reason;
                at.steadyMs = c->monotonicMs;
                changes.push_back(at);
            }
        }
    }
    if (days.empty()) {
        return std::nullopt;
    }
    std::stable_sort(days.begin(), days.end());
    std::stable_sort(changes.begin(), changes.end(),
                     [](const run::Sample& a, const run::Sample& b) { return a.msecs < b.msecs; });
    run::RunReplay replay(startMs, std::move(changes));
    for (const auto& [first, file] : days) {
        bool more = true;
        dailylog::forEachRecord(file, [&](const dailylog::RecordedReading& r) {
            more = replay.record(sampleOf(r), endMs);
            return more;
        });
        if (!more) {
            break;
        }
    }
    return replay.figures(endMs);
}

void StretchReplayer::replay(const QString& key, const QStringList& files, qint64 startMs,
                             qint64 endMs) {
    const std::optional<run::Figures> figures = replayStretch(files, startMs, endMs);
    emit replayed(key, figures ? runFiguresText(*figures) : QString());
}

int runSummary(const Options& o, QTextStream& out, QTextStream& err) {
    const QStringList files = filesToOpen(o);
    if (files.isEmpty()) {
        err << "quvo-history: no day's file named, and none beside the program\n";
        return kExitFile;
    }
    run::RunResult result;
    if (!o.run.isEmpty()) {
        const std::optional<run::RunResult> read = run::readResult(o.run);
        if (!read) {
            err << "quvo-history: cannot read the result file " << o.run << '\n';
            return kExitFile;
        }
        result = *read;
    } else {
        // A stretch named by the wall clock's date and time, read in the local zone.
        const auto instant = [](std::int64_t wallMs) {
            const auto seconds = wallMs / 1000;
            const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            LocalTime t{utc.date().year(),
                        utc.date().month(),
                        utc.date().day(),
                        utc.time().hour(),
                        utc.time().minute(),
                        utc.time().second(),
                        static_cast<int>(wallMs % 1000)};
            return withInstant(t).utcMs;
        };
        result.figures.startedMsecs = instant(*o.from->ms);
        result.figures.endedMsecs = instant(*o.to->ms);
    }
    const std::optional<run::Figures> figures =
        replayStretch(files, result.figures.startedMsecs, result.figures.endedMsecs);
    if (!figures) {
        err << "quvo-history: no record could be read from " << files.join(QStringLiteral(", "))
            << '\n';
        return kExitFile;
    }
    result.figures = *figures;
    out << QString::fromUtf8(run::resultJson(result));
    return kExitOk;
}

}  // namespace quvo::history
