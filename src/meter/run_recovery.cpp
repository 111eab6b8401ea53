/*
 * Rebuilds the result of a run whose events show a start but no stop. The events files yield the
 * run's description, warnings and presence changes; the day files' records are then replayed over
 * these to get the figures, and the result file is written. RunRecovery does this on a thread of
 * its own and hands the outcome to its callback once, either from the worker's queued signal or
 * from wait(). The outcome stays in the worker and is read only after run() has set it.
 */
#include "meter/run_recovery.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <vector>

#include "files/folder_names.hpp"
#include "log/daily_log.hpp"
#include "log/day_file_format.hpp"
#include "log/event_log.hpp"
#include "log/log_journal.hpp"
#include "log/recorded_day.hpp"
#include "run/recorded_samples.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

namespace {

// Events files looked at, newest first: a run longer than this many days is not looked for.
constexpr int kEventFiles = 3;
// Counted from the start day as 0, so at most 32 day files are read, however far apart the start
// and today's date lie.
constexpr int kLongestRunDays = 31;

// The result file an event names, resolved against the log folder: a name that leads out of it
// (an absolute path elsewhere, "..", a link to elsewhere) is none, as the events file is outside
// input.
std::optional<QString> insideFolder(const QString& folder, const QString& named) {
    const QDir dir(folder);
    // canonicalFilePath() resolves links and gives an empty string for a path that does not exist,
    // so a missing folder yields no path. Below, only the target's parent is resolved this way,
    // since the result file itself need not exist yet.
    const QString root = QFileInfo(dir.absolutePath()).canonicalFilePath();
    const QFileInfo target(QDir::cleanPath(dir.absoluteFilePath(named)));
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    // The slash matters: with root "/logs", a parent "/logs2" starts with the root's text but not
    // with "/logs/". The target is tested for being a link itself because resolving its parent
    // does not show that.
    if (root.isEmpty() || parent.isEmpty() || target.isSymLink() ||
        (parent != root && !parent.startsWith(root + QLatin1Char('/')))) {
        return std::nullopt;
    }
    return QDir(parent).filePath(target.fileName());
}

}  // namespace

std::optional<RunEnded> finishInterruptedRun(const QString& folder, const LocalTime& now) {
    QFileInfoList files =
        newestFirstIn(folder, {QLatin1String("QUVO"), QLatin1String(".events")}, QDir::Files);
    // The newest files are kept, then put oldest first, because the scan below depends on meeting
    // a run's start before its later events.
    if (files.size() > kEventFiles) {
        files = files.mid(0, kEventFiles);
    }
    std::reverse(files.begin(), files.end());  // oldest first

    std::optional<QJsonObject> open;
    qint64 startMsecs = 0;
    qint64 lastEventMsecs = 0;
    std::vector<run::Sample> changes;
    std::vector<run::GivenWarning> warnings;
    bool restarted = false;  // a later program started: the run ended with the one before it
    for (const QFileInfo& file : files) {
        for (const dailylog::Event& event : dailylog::readEventsFile(file.filePath())) {
            const QString& name = event.event;
            const qint64 msecs = event.utcMs;
            // A new start replaces whatever run was open, so the scan ends with the latest one.
            // Its fields are those TestRun::begin() writes.
            if (name == QLatin1String("run-start")) {
                open = event.fields;
                startMsecs = msecs;
                lastEventMsecs = msecs;
                changes.clear();
                warnings.clear();
                restarted = false;
            } else if (name == QLatin1String("run-stop")) {
                open.reset();
            } else if (!open || restarted) {
                continue;
            } else if (name == QLatin1String("program-start")) {
                // The run stays open but takes no more events, and this event's time is not
                // counted. With a run-start at 10:00, a warning at 10:05 and a program-start at
                // 11:00, the last event stays at 10:05.
                restarted = true;
                continue;
            } else if (name == QLatin1String("warning")) {
                warnings.push_back({event.fields.value(QLatin1String("condition")).toString(),
                                    msecs, event.fields.value(QLatin1String("reading")).toDouble(),
                                    event.fields.value(QLatin1String("unit")).toString()});
            } else if (const std::optional<dailylog::PresenceChange> c =
                           dailylog::presenceChangeOf(event)) {
                changes.push_back(run::sampleOf(*c));
            }
            // Events of other kinds count too: each shows that the program was still running then.
            lastEventMsecs = msecs;
        }
    }
    if (!open) {
        return std::nullopt;
    }
    const QString named = open->value(QLatin1String("result")).toString();
    if (named.isEmpty()) {
        return std::nullopt;
    }
    // A result named outside the folder goes into the folder under its usual name instead.
    const QString resultPath =
        insideFolder(folder, named)
            .value_or(QDir(folder).filePath(run::resultFileName(startMsecs)));
    // exists() follows links and is false for one whose target is missing, hence the second test.
    // No run-stop is written by this function, so the result file is what keeps the same run from
    // being finished again at a later start.
    if (QFileInfo::exists(resultPath) || QFileInfo(resultPath).isSymLink()) {
        return std::nullopt;
    }

    // Every record from the run's day to today, oldest first, streamed: a day of any size costs
    // the reader's chunk, not the day.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const run::Sample& a, const run::Sample& b) { return a.msecs < b.msecs; });
    run::RunReplay replay(startMsecs, std::move(changes));
    // The end is the latest sign of life: the last event, moved on by later records below. max()
    // keeps it from falling before the start if the clock was set back.
    qint64 end = std::max(startMsecs, lastEventMsecs);
    const QDate first = QDateTime::fromMSecsSinceEpoch(startMsecs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(now.utcMs).date();
    for (QDate day = first; day <= last && first.daysTo(day) <= kLongestRunDays;
         day = day.addDays(1)) {
        const QString path =
            QDir(folder).filePath(dailylog::fileName({day.year(), day.month(), day.day()}));
        dailylog::forEachRecord(path, [&](const dailylog::RecordedReading& r) {
            // The first day's file can also hold records from before the run, which must not move
            // the end.
            if (replay.record(run::sampleOf(r), std::numeric_limits<qint64>::max()) &&
                r.utcMs >= startMsecs) {
                end = std::max<qint64>(end, r.utcMs);
            }
            return true;
        });
    }

    RunEnded ended;
    ended.result.name = open->value(QLatin1String("name")).toString();
    // A missing "warn_if" reads as an empty list, which fits begin(), where the key is left out
    // when there are no warnings.
    for (const QJsonValue& c : open->value(QLatin1String("conditions")).toArray()) {
        ended.result.conditions << c.toString();
    }
    ended.result.stopReason = QLatin1String(run::kEndedUnexpectedly);
    for (const QJsonValue& c : open->value(QLatin1String("warn_if")).toArray()) {
        ended.result.warnIf << c.toString();
    }
    ended.result.warnings = std::move(warnings);
    // Figures run to the last sign of life, not to now, so the time the program was down is not
    // counted.
    ended.result.figures = replay.figures(end);
    ended.path = resultPath;
    ended.written = run::writeResult(resultPath, ended.result);
    return ended;
}

void RunRecoveryWorker::run() {
    ended_ = finishInterruptedRun(folder_, now_);
    emit finished();
}

RunRecovery::RunRecovery(const QString& folder, const LocalTime& now,
                         std::function<void(const std::optional<RunEnded>&)> done)
    : worker_(std::make_unique<RunRecoveryWorker>(folder, now)), done_(std::move(done)) {
    thread_.setObjectName(QStringLiteral("run recovery"));
    // The worker has no parent, which moveToThread() requires. Both connections are made before
    // start(), so neither signal can be missed.
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::started, worker_.get(), &RunRecoveryWorker::run);
    QObject::connect(
        worker_.get(), &RunRecoveryWorker::finished, this,
        [this] {
            thread_.quit();
            deliver();
        },
        Qt::QueuedConnection);
    thread_.start();
}

void RunRecovery::wait() {
    // The report that normally calls quit() is queued for this thread, which is about to block, so
    // without this call wait() would never return. quit() does not cut run() short; it only ends
    // the event loop after it.
    thread_.quit();
    thread_.wait();
    deliver();
}

void RunRecovery::deliver() {
    if (!delivered_) {
        // Set before the callback, so that a wait() called from inside it, or the queued report
        // arriving after wait(), does not run it again.
        delivered_ = true;
        done_(worker_->ended());
    }
}

RunRecovery::~RunRecovery() {
    // Joined before the members go, as run() uses worker_ and a QThread must not be destroyed
    // while running. The callback is not run here; whoever needs the outcome calls wait() first.
    thread_.quit();
    thread_.wait();
}

}  // namespace quvo
