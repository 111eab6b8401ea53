#pragma once
// The worker behind DailyLogWriter, on the writer's own thread: the folder's lock, one journal
// per day with records waiting, and at most one batch at a time, written in steps so that the
// records that come meanwhile reach their journal between two steps, and so that a stop that
// cannot wait ends a batch between two steps (the journal keeps its records).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "log/event_log.hpp"
#include "log/folder_lock.hpp"
#include "log/log_journal.hpp"
#include "log/log_writer.hpp"

namespace quvo {

namespace safefile {
class Replacement;
}

class LogWriterWorker final : public QObject {
    Q_OBJECT
  public:
    // `abandon` is set by the writer's owner when a stop can wait no longer.
    LogWriterWorker(const QString& folder, LogWriterPolicy policy, std::mutex* statsMutex,
                    LogWriterStats* stats, const std::atomic<bool>* abandon);
    ~LogWriterWorker() override;

    bool idle() const { return !batch_ && queue_.empty() && !stepPosted_; }

    // At the thread's start: records a crash left go in first.
    void start();
    // The record box is ticked: the folder's lock is taken and kept until flush().
    void startRecording(const QString& fileName);
    void take(const QString& fileName, const QByteArray& record, const QByteArray& timesLine,
              qint64 tickSecond, quint64 sequence);
    void takeEvent(const QString& fileName, const QByteArray& line);
    // Recording has stopped: everything waiting goes in, then the lock is let go.
    void flush();
    void finish();

  signals:
    void reported(bool ok, const QString& path, const QString& reason);
    void recordWritten(quint64 sequence, quvo::RecordWrite what);
    // A record in the journal (RecordWrite::Kept), with what reported() would say of its day
    // after it.
    void recordKept(quint64 sequence, bool ok, const QString& path, const QString& reason);
    void setAside(const QString& path, qint64 count, const QString& reason);
    // A file of the folder (or the folder itself) did not take what was written or flushed:
    // once for each file, until it takes writes again.
    void diskFailed(const QString& path, const QString& reason);

  private:
    // Tick seconds of a day's pending records, oldest first; those a crash left count as 0.
    struct Waiting {
        std::size_t leftover = 0;
        std::deque<qint64> times;
        qint64 at(std::size_t i) const { return i < leftover ? 0 : times[i - leftover]; }
        void drop(std::size_t n) {
            const std::size_t old = std::min(n, leftover);
            leftover -= old;
            times.erase(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(
                                                           std::min(n - old, times.size())));
        }
    };
    struct Day {
        std::unique_ptr<dailylog::Journal> journal;
        Waiting waiting;
        QString failure;  // why the last batch failed; empty after one that worked
        qint64 failedAt = 0;
        // The fresh copies an earlier write left beside the day's file (a crash between its link
        // and its rename) have been looked for since this writer took up the day. A batch of
        // this writer leaves none behind unless it fails, so the folder is read once, not per
        // batch, and again after a failed one.
        bool swept = false;
    };
    struct Batch;

    QString pathOf(const QString& fileName) const;
    // A record the journal took: its line of the day's times file.
    void appendTimes(const QString& fileName, const QByteArray& line);
    bool ensureLock(QString* error);
    // The folder was removed or replaced under the lock: what this writer knew of it is dropped,
    // and the lock let go, to be taken again in whatever folder stands there now.
    void folderLost();
    void diskError(const QString& path, const QString& reason);
    void diskWorks(const QString& path) { failingPaths_.erase(path); }
    Day& day(const QString& fileName);
    // Whether the day's records that wait make a batch due; `inBatch` of them, the oldest, are in
    // the batch being written and do not count.
    bool due(const Day& d, qint64 fileSize, std::size_t inBatch = 0) const;
    void queue(const QString& fileName);
    void queueAllPending();  // every day with records not yet in its file
    void next();
    void begin(const QString& fileName);
    void step();
    void postStep();
    void finishBatch();
    void failBatch(const QString& reason);
    void settle();
    void abandonAll();
    bool abandoning() const { return abandon_->load(std::memory_order_relaxed); }
    void syncJournals();
    void syncEvents();
    void armSync();
    struct Report {
        bool ok = true;
        QString path;
        QString reason;
    };
    Report dayReport(const QString& fileName) const;
    // Emits reported() for the day as it stands.
    void reportDay(const QString& fileName);

    QString folder_;
    LogWriterPolicy policy_;
    std::mutex* statsMutex_;
    LogWriterStats* stats_;
    const std::atomic<bool>* abandon_;
    dailylog::FolderLock lock_;
    dailylog::EventFiles events_;
    std::map<QString, Day> days_;
    std::deque<QString> queue_;
    std::unique_ptr<Batch> batch_;
    bool stepPosted_ = false;
    bool recording_ = false;  // between the record box ticked (or a record) and flush()
    bool finishing_ = false;
    bool ended_ = false;
    qint64 latestTick_ = 0;  // monotonic second of the newest record taken; 0 before the first
    QString currentDay_;     // the day's file of the newest record taken
    QTimer syncTimer_;
    QTimer lagTimer_;
    QString holdReportOf_;  // the day of the take() being handled, reported with its record
    std::set<QString> failingPaths_;  // said by diskFailed() and not yet written again
    bool lostFolder_ = false;  // the folder went away under the lock, which is not taken again yet
    bool ceded_ = false;       // and another copy took the folder made again
    std::vector<char> copyBuffer_;  // see step()
};

}  // namespace quvo
