/*
 * Replays recorded days through a run's calculation in two passes: the first finds each file's
 * starting time and gathers the presence changes, the second feeds the records, oldest file first,
 * until the replay wants no more. The changes go in when the replay is built, so they must be
 * complete and sorted before the first record.
 */
#include "history/data/stretch_replay.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "log/event_log.hpp"
#include "log/recorded_day.hpp"
#include "run/recorded_samples.hpp"
#include "run/run_result.hpp"

namespace quvo::history {

std::optional<run::Figures> replayStretch(const QStringList& files, qint64 startMs, qint64 endMs) {
    // The days oldest first, by their first record (their names do not sort).
    std::vector<std::pair<qint64, QString>> days;
    std::vector<run::Sample> changes;
    for (const QString& file : files) {
        qint64 first = 0;
        if (!dailylog::forEachRecord(file, [&](const dailylog::RecordedReading& r) {
                first = r.utcMs;
                // One record is enough to place the file among the days.
                return false;
            })) {
            continue;
        }
        days.emplace_back(first, file);
        for (const dailylog::Event& e : dailylog::readEventsFile(dailylog::eventsNameFor(file))) {
            if (const std::optional<dailylog::PresenceChange> c = dailylog::presenceChangeOf(e)) {
                changes.push_back(run::sampleOf(*c));
            }
        }
    }
    if (days.empty()) {
        return std::nullopt;
    }
    // Pairs compare by time first, then by path, so files with equal first times still get a fixed
    // order.
    std::stable_sort(days.begin(), days.end());
    std::stable_sort(changes.begin(), changes.end(),
                     [](const run::Sample& a, const run::Sample& b) { return a.msecs < b.msecs; });
    run::RunReplay replay(startMs, std::move(changes));
    for (const auto& [first, file] : days) {
        bool more = true;
        dailylog::forEachRecord(file, [&](const dailylog::RecordedReading& r) {
            more = replay.record(run::sampleOf(r), endMs);
            return more;
        });
        // Returning false above ends only this file's reading; the later days have to be stopped
        // here.
        if (!more) {
            break;
        }
    }
    return replay.figures(endMs);
}

}  // namespace quvo::history
