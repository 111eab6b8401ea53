#pragma once
// The writer of the day's files, off the window's thread. The window's thread hands each tick's
// record over (a queued signal: a few microseconds whatever the size of the file) and never
// waits for the disk; a worker on a thread of its own appends the record to the day's journal
// at once and moves the journal's records into the newest-first day's file in batches.
//
// Batches: a file under `smallFile` takes each record at its tick, as it always has. A larger
// one takes them once a batch costs at most `bytesPerRecord` of rewriting per record, or once
// the oldest waiting record is `maxLagSeconds` old, whichever comes first; so the file on disk
// lags behind the newest record by at most that long plus the time of one batch. Every clean
// stop (flush(), stop()) and the first record of a new day put everything waiting in. Records
// that a crash left in a journal go in when the next writer starts, before anything else.
//
// Use, from the thread that owns the writer (the window's, or a recorder's main thread):
//   DailyLogWriter writer(folder);          // starts the worker; merges what a crash left
//   connect(&writer, &DailyLogWriter::reported, ...);  // the record area's cue
//   writer.startRecording(time);            // the record box ticked: the folder's lock taken
//   writer.take(time, record);              // each tick with recording on
//   writer.flush();                         // recording switched off, Disconnect: lock let go
//   writer.stop();                          // shutdown: everything on disk, then the thread ends
// The destructor calls stop(). A writer made with Start::Later (a window that shows itself first)
// starts its worker at start(), or at the first record, recording, flush or stop handed to it;
// events taken before wait for it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>

#include "state/clock.hpp"

namespace quvo {

namespace dailylog {
class EventLine;
}
class LogWriterWorker;

struct LogWriterPolicy {
    qint64 smallFile = 1 << 20;
    qint64 bytesPerRecord = 512 << 10;
    int maxLagSeconds = 45;
    qint64 chunkBytes = 1 << 20;  // copied per step of a batch; appends go in between steps
    // An event reaches the disk at most this long after it came; a record does before it is
    // reported kept.
    int syncMs = 1000;
};

// What the worker has done so far, for the benchmark.
struct LogWriterStats {
    qint64 records = 0;       // appended to a journal
    qint64 batches = 0;       // merged into a day's file
    qint64 batchBytes = 0;    // bytes of the day's files written by batches
    double longestLag = 0;    // seconds from a record's tick to its batch's rename, the most
    double longestBatch = 0;  // seconds one batch took, the most
};

// What a stop that must be prompt (the window closed) gives a batch still being written, the
// start-up merge of a long journal among them, before it gives the batch up.
inline constexpr std::chrono::milliseconds kPromptStopBudget{500};

// What became of one record handed to take(), as the writer did it.
enum class RecordWrite {
    Kept,        // in the day's journal, on the disk; it goes into the day's file with its batch
    HeaderOnly,  // the day's first tick: its file made with the header alone, the record dropped
    SetAside,    // not one whole record of the day's file: into its .journal.bad file instead
    Failed,      // kept nowhere (reported() says why)
};

class DailyLogWriter final : public QObject {
    Q_OBJECT
  public:
    enum class Start { Now, Later };
    explicit DailyLogWriter(const QString& folder, LogWriterPolicy policy = {},
                            Start start = Start::Now);
    ~DailyLogWriter() override;

    // Starts the worker's thread, which first merges what a crash left in the folder's journals.
    // Harmless when started already.
    void start();

    // Recording starts (the record box ticked): the folder's lock is taken now, and held until
    // flush(); reported() says so when another copy holds it.
    void startRecording(const LocalTime& time);
    // One tick's record (CR LF and the fields, as recordText gives it) for the day of `time`.
    // The first tick of a day whose file is not there creates it with the header alone and the
    // record is dropped, as the log has always done. The record's instant and `present`
    // (whether the meter was there) go into the day's times file as the journal takes it.
    // Returns the number recordWritten() gives this record.
    quint64 take(const LocalTime& time, const QByteArray& record, bool present = true);
    // One line of the events file of the day of the line's time, appended on the worker's
    // thread in the order taken, flushed to the disk as the journal is. Written while this
    // program records into the folder or nobody does; while another copy records there, this
    // copy's events are not the folder's and are dropped.
    void takeEvent(const dailylog::EventLine& event);
    // Puts every waiting record into the day's files and lets go of the folder's lock; returns
    // at once.
    void flush();
    // flush(), waits until it is done, and ends the worker's thread; records taken later are
    // dropped. After `budget` a batch still being written is given up between two of its steps:
    // the day's file stays as it was and its records stay in the journal, for the next start.
    // The reports still on their way are delivered before it returns. Harmless when already
    // stopped.
    void stop(std::chrono::milliseconds budget = std::chrono::milliseconds::max());

    // Tests and benchmarks: waits until the worker has nothing left to do and delivers its
    // reports here.
    void waitUntilIdle();
    LogWriterStats stats() const;

    // A file of the folder, or the folder itself, did not take what was written or flushed at
    // some time since the start (diskFailed() said so).
    bool diskFailedOnce() const { return diskFailedOnce_; }

  signals:
    // After each record taken and each batch: `ok` false when a record could not be kept or
    // records wait in the journal because the day's file cannot be written, with the file
    // and the reason.
    void reported(bool ok, const QString& path, const QString& reason);
    // Once for every take(), in their order: what the writer did with that record.
    void recordWritten(quint64 sequence, quvo::RecordWrite what);
    // Entries of a day's journal that are not whole records of that day (and records handed
    // over that are not) went into `path`, the day's .journal.bad file, rather than into the
    // day's file: `count` of them this time, the first for `reason`.
    void setAside(const QString& path, qint64 count, const QString& reason);
    // A write or a flush to the disk failed (an I/O error, a full disk, the folder removed):
    // `path`, the file or the folder, and why. Once for each file, until it takes writes again.
    void diskFailed(const QString& path, const QString& reason);

    // To the worker.
    void recordingStarted(const QString& fileName, QPrivateSignal);
    void recordTaken(const QString& fileName, const QByteArray& record, const QByteArray& timesLine,
                     qint64 tickSecond, quint64 sequence, QPrivateSignal);
    void eventTaken(const QString& fileName, const QByteArray& line, QPrivateSignal);
    void flushAsked(QPrivateSignal);
    void stopAsked(QPrivateSignal);

  private:
    mutable std::mutex statsMutex_;
    LogWriterStats stats_;
    std::atomic<bool> abandon_{false};  // a stop can wait no longer
    QThread thread_;
    LogWriterWorker* worker_ = nullptr;  // lives on thread_, deleted when it ends
    bool started_ = false;
    bool stopped_ = false;
    bool diskFailedOnce_ = false;
    quint64 sequence_ = 0;
};

}  // namespace quvo
