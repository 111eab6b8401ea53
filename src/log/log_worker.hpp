#pragma once
// The worker behind DailyLogWriter, on the writer's own thread: the folder's lock, one journal
// per day with records waiting, and at most one batch at a time, written in steps so that the
// records that come meanwhile reach their journal between two steps.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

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
    LogWriterWorker(const QString& folder, LogWriterPolicy policy, std::mutex* statsMutex,
                    LogWriterStats* stats);
    ~LogWriterWorker() override;

    bool idle() const { return !batch_ && queue_.empty() && !stepPosted_; }

    // At the thread's start: records a crash left go in first.
    void start();
    void take(const QString& fileName, const QByteArray& record, qint64 tickSecond);
    void takeEvent(const QString& fileName, const QByteArray& line);
    void flush();
    void finish();

  signals:
    void reported(bool ok, const QString& path, const QString& reason);

  private:
    struct Day {
        std::unique_ptr<dailylog::Journal> journal;
        std::deque<qint64> times;  // tick seconds of the pending records
        QString failure;           // why the last batch failed; empty after one that worked
        qint64 failedAt = 0;
    };
    struct Batch;

    QString pathOf(const QString& fileName) const;
    bool ensureLock(QString* error);
    Day& day(const QString& fileName);
    // Whether the day's records that wait make a batch due; `inBatch` of them, the oldest, are in
    // the batch being written and do not count.
    bool due(const Day& d, qint64 fileSize, std::size_t inBatch = 0) const;
    void queue(const QString& fileName);
    void next();
    void begin(const QString& fileName);
    void step();
    void postStep();
    void finishBatch();
    void failBatch(const QString& reason);
    void settle();
    void syncJournals();
    void reportDay(const QString& fileName);

    QString folder_;
    LogWriterPolicy policy_;
    std::mutex* statsMutex_;
    LogWriterStats* stats_;
    dailylog::FolderLock lock_;
    dailylog::EventFiles events_;
    std::map<QString, Day> days_;
    std::deque<QString> queue_;
    std::unique_ptr<Batch> batch_;
    bool stepPosted_ = false;
    bool flushing_ = false;
    bool finishing_ = false;
    qint64 latestTick_ = 0;  // tick second of the newest record taken; 0 before the first
    QTimer syncTimer_;
    QTimer lagTimer_;
};

}  // namespace quvo
