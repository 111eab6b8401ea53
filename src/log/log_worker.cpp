#include "log/log_worker.hpp"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "files/atomic_file.hpp"
#include "files/folder_names.hpp"
#include "files/safe_file.hpp"
#include "log/daily_log.hpp"
#include "log/record_times.hpp"

namespace quvo {

namespace {

// A batch that failed is tried again after this many seconds of ticks, or at a clean stop.
constexpr qint64 kRetrySeconds = 5;

// While recording, a journal whose records are all in the day's file stays for the next record
// until it is this long (about eight minutes of records at one a second), rather than being made
// and removed at every tick: a file made and flushed costs the disk its folder as well.
constexpr qint64 kKeptJournalBytes = 64 * 1024;

// The old day's file is copied into the new one through a buffer of this size.
constexpr std::size_t kCopyBytes = 64 * 1024;

}  // namespace

// One batch: the first `count` pending records of a day, written newest first under the header
// of a fresh copy of the day's file, then the old file's records after them, a step at a time:
// one span of the journal's records, or one chunk of the old file.
struct LogWriterWorker::Batch {
    QString fileName;
    std::size_t count = 0;
    std::vector<dailylog::Journal::Span> spans;
    std::size_t spansLeft = 0;  // to write, from the newest span back
    QByteArray suffix;          // after the records, for an old file shorter than a header
    int source = -1;
    qint64 sourceSize = 0;
    qint64 offset = 0;
    qint64 sinceSync = 0;
    std::unique_ptr<safefile::Replacement> out;
    std::chrono::steady_clock::time_point began;
    qint64 beganAt = 0;  // tick second of the newest record when the batch began
    ~Batch() {
        if (source >= 0) {
            ::close(source);
        }
    }
};

LogWriterWorker::LogWriterWorker(const QString& folder, LogWriterPolicy policy,
                                 std::mutex* statsMutex, LogWriterStats* stats,
                                 const std::atomic<bool>* abandon)
    : folder_(folder),
      policy_(policy),
      statsMutex_(statsMutex),
      stats_(stats),
      abandon_(abandon),
      lock_(folder),
      syncTimer_(this),
      lagTimer_(this) {
    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(policy_.syncMs);
    connect(&syncTimer_, &QTimer::timeout, this, &LogWriterWorker::syncJournals);
    // The tick's clock bounds the lag while records come; this bounds it when they stop coming.
    lagTimer_.setSingleShot(true);
    lagTimer_.setInterval(policy_.maxLagSeconds * 1000);
    connect(&lagTimer_, &QTimer::timeout, this, [this] {
        queueAllPending();
        next();
    });
}

LogWriterWorker::~LogWriterWorker() = default;

QString LogWriterWorker::pathOf(const QString& fileName) const {
    return QDir(folder_).filePath(fileName);
}

void LogWriterWorker::start() {
    // The lock is let go once the leftovers are in, unless recording has begun meanwhile.
    QString error;
    if (ensureLock(&error)) {
        next();
    }
}

void LogWriterWorker::startRecording(const QString& fileName) {
    if (finishing_) {
        return;
    }
    recording_ = true;
    QString error;
    if (!ensureLock(&error)) {
        emit reported(false, pathOf(fileName), error);
    }
}

bool LogWriterWorker::ensureLock(QString* error) {
    if (lock_.held()) {
        if (lock_.stillHeld()) {
            return true;
        }
        folderLost();
    }
    if (ceded_) {
        *error = QStringLiteral(
            "another copy of the program took the folder over after it was made again; this "
            "one records there no more");
        return false;
    }
    if (!lock_.acquire(error)) {
        if (!QFileInfo(folder_).isDir()) {
            *error = QStringLiteral("the folder is gone");
        }
        // The folder made again is another copy's now: its day's files hold that copy's records
        // alone, even once it stops.
        ceded_ = lostFolder_ && lock_.heldByAnother();
        return false;
    }
    lostFolder_ = false;
    // Whatever journals lie in the folder (a crash of this or another copy of the program) go
    // in before any new record, each day's in its order.
    const QStringList journals =
        namesIn(folder_, {QLatin1String("QUVO"), QLatin1String(".journal")},
                QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& journal : journals) {
        QString name = journal;
        name.chop(static_cast<qsizetype>(sizeof(".journal") - 1));
        name += QStringLiteral(".csv");
        if (day(name).journal->pendingCount() > 0) {
            queue(name);
        }
    }
    return true;
}

void LogWriterWorker::folderLost() {
    // Its journals and batches were of the folder that went: nothing of them is written into
    // the one that may stand there now.
    batch_.reset();
    queue_.clear();
    days_.clear();
    currentDay_.clear();
    events_.forget();
    lock_.release();
    lostFolder_ = true;
    diskError(folder_, QStringLiteral("the folder was removed or replaced while recording"));
}

void LogWriterWorker::diskError(const QString& path, const QString& reason) {
    if (failingPaths_.insert(path).second) {
        emit diskFailed(path, reason);
    }
}

LogWriterWorker::Day& LogWriterWorker::day(const QString& fileName) {
    auto found = days_.find(fileName);
    if (found != days_.end()) {
        return found->second;
    }
    Day& d = days_[fileName];
    d.journal = std::make_unique<dailylog::Journal>(
        QDir(folder_).filePath(dailylog::journalName(fileName)), fileName, abandon_);
    const safefile::Found file = safefile::look(pathOf(fileName));
    QString error;
    if (!d.journal->load(file.kind == safefile::Kind::Regular ? file.size : -1, &error)) {
        d.failure = error;
    } else if (file.kind == safefile::Kind::Regular &&
               !d.journal->removeIfEmpty(pathOf(fileName), &error)) {
        diskError(pathOf(fileName), error);
    }
    d.waiting.leftover = d.journal->pendingCount();  // left by a crash: due at once
    const dailylog::SetAside& aside = d.journal->setAside();
    if (aside.count > 0) {
        emit setAside(QDir(folder_).filePath(dailylog::setAsideName(fileName)),
                      static_cast<qint64>(aside.count), aside.firstReason);
    }
    return d;
}

bool LogWriterWorker::due(const Day& d, qint64 fileSize, std::size_t inBatch) const {
    const std::size_t pending = d.journal->pendingCount();
    if (pending <= inBatch) {
        return false;
    }
    if (fileSize < policy_.smallFile) {
        return true;
    }
    if (!d.failure.isEmpty() && latestTick_ - d.failedAt < kRetrySeconds) {
        return false;
    }
    const auto waiting = static_cast<qint64>(pending - inBatch);
    return waiting * policy_.bytesPerRecord >= fileSize ||
           latestTick_ - d.waiting.at(inBatch) >= policy_.maxLagSeconds;
}

void LogWriterWorker::queue(const QString& fileName) {
    if (std::find(queue_.begin(), queue_.end(), fileName) == queue_.end()) {
        queue_.push_back(fileName);
    }
}

void LogWriterWorker::take(const QString& fileName, const QByteArray& record,
                           const QByteArray& timesLine, qint64 tickSecond, quint64 sequence) {
    if (finishing_) {
        emit recordWritten(sequence, RecordWrite::Failed);
        return;
    }
    latestTick_ = tickSecond;
    recording_ = true;
    if (fileName != currentDay_) {
        // The day that ended keeps no journal once its records are in.
        if (const auto ended = days_.find(currentDay_); ended != days_.end()) {
            QString why;
            if (!ended->second.journal->removeIfDone(&why)) {
                diskError(ended->second.journal->path(), why);
            }
        }
        currentDay_ = fileName;
    }
    const QString path = pathOf(fileName);
    QString error;
    if (!ensureLock(&error)) {
        emit reported(false, path, error);
        emit recordWritten(sequence, RecordWrite::Failed);
        return;
    }
    // A day that is over: its records go into its own file now.
    for (const auto& [name, d] : days_) {
        if (name != fileName && d.journal->pendingCount() > 0) {
            queue(name);
        }
    }
    Day& d = day(fileName);
    const safefile::Found file = safefile::look(path);
    if (file.kind == safefile::Kind::Other) {
        emit reported(false, path, file.error);
        emit recordWritten(sequence, RecordWrite::Failed);
        next();
        return;
    }
    const bool batchOfThisDay = batch_ && batch_->fileName == fileName;
    if (file.kind == safefile::Kind::Missing && d.journal->pendingCount() == 0 && !batchOfThisDay) {
        // First tick of the day: the header alone; the first record comes with the next tick.
        const dailylog::Outcome made = dailylog::createWithHeader(path);
        if (!made.written) {
            diskError(path, made.error);
        }
        emit reported(made.written, path, made.error);
        emit recordWritten(sequence, made.written ? RecordWrite::HeaderOnly : RecordWrite::Failed);
        next();
        return;
    }
    // Only whole records of this day go into its file; anything else is set aside with why.
    if (const std::optional<QString> fault = dailylog::recordFault(record, fileName)) {
        const bool kept = d.journal->setAsideRecord(record, *fault, &error);
        if (kept) {
            emit setAside(QDir(folder_).filePath(dailylog::setAsideName(fileName)), 1, *fault);
        } else {
            emit reported(false, path, error);
        }
        emit recordWritten(sequence, kept ? RecordWrite::SetAside : RecordWrite::Failed);
        next();
        return;
    }
    if (!d.journal->append(record, &error)) {
        emit reported(false, path, error);
        diskError(d.journal->path(), error);
        emit recordWritten(sequence, RecordWrite::Failed);
        next();
        return;
    }
    d.waiting.times.push_back(tickSecond);
    appendTimes(fileName, timesLine);
    {
        const std::lock_guard<std::mutex> guard(*statsMutex_);
        ++stats_->records;
    }
    if (!lagTimer_.isActive()) {
        lagTimer_.start();
    }
    // The records of a batch being written are no longer waiting: only those that came since
    // count towards the next batch, or each batch would be followed by one for a few records.
    if (due(d, file.kind == safefile::Kind::Regular ? file.size : 0,
            batchOfThisDay ? batch_->count : 0)) {
        queue(fileName);
    }
    // A small day's file takes the record in a batch now. The day is reported once, as it stands
    // after it, in one signal with the record's outcome: the window's thread hears of both at one
    // wake-up instead of at one for each.
    holdReportOf_ = fileName;
    next();
    holdReportOf_.clear();
    // Kept once the disk has it: a record that its batch did not flush with the journal (a large
    // day's file, a batch that failed) is flushed now.
    const auto taken = days_.find(fileName);
    if (taken == days_.end()) {  // the folder went while the batch was written
        emit reported(false, path, QStringLiteral("the folder is gone"));
        emit recordWritten(sequence, RecordWrite::Failed);
        return;
    }
    dailylog::Journal& journal = *taken->second.journal;
    if (journal.unsynced() && !journal.sync(&error)) {
        emit reported(false, path,
                      QStringLiteral("the disk did not take the record (%1)").arg(error));
        diskError(journal.path(), error);
        emit recordWritten(sequence, RecordWrite::Failed);
        armSync();
        return;
    }
    diskWorks(journal.path());
    // A record kept has its instant and presence kept too: its times line goes to the disk with
    // it (and so does an event appended meanwhile, which the next second would flush anyway).
    if (events_.unsynced()) {
        syncEvents();
    }
    // Events that a full disk or a missing folder kept back go in now that records do.
    if (events_.waiting() && events_.retry(&error)) {
        diskWorks(pathOf(dailylog::eventsNameFor(fileName)));
    }
    const Report now = dayReport(fileName);
    emit recordKept(sequence, now.ok, now.path, now.reason);
    armSync();
}

void LogWriterWorker::appendTimes(const QString& fileName, const QByteArray& line) {
    // Appended as an events line is, and flushed before the record is reported kept (take()). A
    // line that cannot be written costs the viewer that record's millisecond and presence, never
    // the record.
    const QString path = pathOf(dailylog::timesNameFor(fileName));
    QString error;
    const bool fresh = !QFileInfo::exists(path);
    // Not kept to wait: a late line would stand after the records that came since.
    if (!events_.append(path, fresh ? dailylog::kTimesHeader + line : line, &error, false)) {
        diskError(path, error);
    }
}

void LogWriterWorker::takeEvent(const QString& fileName, const QByteArray& line) {
    // The folder's lock, taken for the line when this writer does not hold it already: while
    // another copy records here, it alone writes the folder's events.
    if (lock_.held() && !lock_.stillHeld()) {
        folderLost();
    }
    // A folder made again that another copy took is that copy's, its events too, even once it
    // stops: a line of this copy's would stand among the other meter's records.
    if (ceded_) {
        return;
    }
    const bool held = lock_.held();
    QString error;
    if (!held && !lock_.acquire(&error)) {
        ceded_ = lostFolder_ && lock_.heldByAnother();
        return;
    }
    const QString path = pathOf(fileName);
    if (!events_.append(path, line, &error)) {
        diskError(path, error);
    }
    if (!held) {
        syncEvents();
        lock_.release();
    } else {
        armSync();
    }
}

void LogWriterWorker::syncEvents() {
    QString path;
    QString error;
    if (!events_.sync(&path, &error)) {
        diskError(path, error);
        return;
    }
    for (auto it = failingPaths_.begin(); it != failingPaths_.end();) {
        it = it->endsWith(QLatin1String(".events")) && !events_.waiting() ? failingPaths_.erase(it)
                                                                          : std::next(it);
    }
}

LogWriterWorker::Report LogWriterWorker::dayReport(const QString& fileName) const {
    const auto found = days_.find(fileName);
    const bool failing = found != days_.end() && !found->second.failure.isEmpty() &&
                         found->second.journal->pendingCount() > 0;
    return {!failing, pathOf(fileName), failing ? found->second.failure : QString()};
}

void LogWriterWorker::reportDay(const QString& fileName) {
    if (fileName == holdReportOf_) {
        return;  // take() reports it with its record
    }
    const Report report = dayReport(fileName);
    emit reported(report.ok, report.path, report.reason);
}

void LogWriterWorker::flush() {
    recording_ = false;
    queueAllPending();
    next();
}

void LogWriterWorker::queueAllPending() {
    for (const auto& [name, d] : days_) {
        if (d.journal->pendingCount() > 0) {
            queue(name);
        }
    }
}

void LogWriterWorker::finish() {
    finishing_ = true;
    flush();
}

void LogWriterWorker::next() {
    if (abandoning()) {
        abandonAll();
        return;
    }
    while (!batch_ && !queue_.empty()) {
        const QString name = queue_.front();
        queue_.pop_front();
        begin(name);
    }
    if (!batch_ && queue_.empty() && !stepPosted_) {
        settle();
    }
}

void LogWriterWorker::begin(const QString& fileName) {
    if (lock_.held() && !lock_.stillHeld()) {
        folderLost();
        return;
    }
    Day& d = day(fileName);
    if (d.journal->pendingCount() == 0) {
        return;
    }
    const QString path = pathOf(fileName);
    batch_ = std::make_unique<Batch>();
    Batch& b = *batch_;
    b.fileName = fileName;
    b.count = d.journal->pendingCount();
    b.spans = d.journal->spans();
    b.spansLeft = b.spans.size();
    b.began = std::chrono::steady_clock::now();
    b.beganAt = latestTick_;
    if (!d.swept) {
        removeLeftovers(path);
        d.swept = true;
    }
    b.out = std::make_unique<safefile::Replacement>(path);

    QString error;
    const safefile::Found file = safefile::look(path);
    if (file.kind == safefile::Kind::Other) {
        failBatch(file.error);
        return;
    }
    if (file.kind == safefile::Kind::Regular) {
        b.source = safefile::openForReading(path, &error);
        if (b.source < 0) {
            failBatch(error);
            return;
        }
        b.sourceSize = file.size;
    }
    if (!b.out->open()) {
        failBatch(b.out->error());
        return;
    }
    const auto header = static_cast<qsizetype>(dailylog::kHeader.size());
    QByteArray start(header, Qt::Uninitialized);  // what goes in before the records
    if (b.source < 0 || b.sourceSize < header) {
        // No file (removed during the day) or one shorter than a header: the records go in as
        // they would have one at a time, the first giving it its header (see withRecord).
        QByteArray content;
        if (b.source >= 0) {
            content.resize(static_cast<qsizetype>(b.sourceSize));
            if (::pread(b.source, content.data(), static_cast<std::size_t>(b.sourceSize), 0) !=
                b.sourceSize) {
                failBatch(safefile::errorText(errno));
                return;
            }
            ::close(b.source);
            b.source = -1;
        }
        const QByteArray full(dailylog::kHeader.data(), header);
        start = full;
        b.suffix = QByteArray(dailylog::kLineEnd.data(),
                              static_cast<qsizetype>(dailylog::kLineEnd.size()));
        if (!full.startsWith(content)) {
            b.suffix += content;
        }
        b.sourceSize = 0;
    } else if (::pread(b.source, start.data(), static_cast<std::size_t>(header), 0) != header) {
        failBatch(safefile::errorText(errno));
        return;
    } else {
        b.offset = header;
    }
    if (!b.out->write(start)) {
        failBatch(b.out->error());
        return;
    }
    step();
}

void LogWriterWorker::postStep() {
    stepPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            stepPosted_ = false;
            step();
        },
        Qt::QueuedConnection);
}

void LogWriterWorker::step() {
    if (!batch_) {
        next();
        return;
    }
    if (abandoning()) {
        abandonAll();
        return;
    }
    Batch& b = *batch_;
    // One step writes up to a chunk: the spans of records and the old file's bytes that fit in
    // it, so a small day's file takes its record in one step.
    qint64 stepped = 0;
    for (;;) {
        QByteArray chunk;
        QByteArrayView piece;
        if (b.spansLeft > 0) {
            // The journal's records a span at a time, newest first.
            std::vector<QByteArray> records;
            QString error;
            if (!days_[b.fileName].journal->readSpan(b.spans[--b.spansLeft], &records, &error)) {
                failBatch(error);
                return;
            }
            for (auto r = records.rbegin(); r != records.rend(); ++r) {
                chunk += *r;
            }
            if (b.spansLeft == 0) {
                chunk += b.suffix;
            }
        } else if (b.offset < b.sourceSize) {
            // Through one buffer of a fixed size, kept from batch to batch: a buffer the size of
            // a growing file, made afresh for each record, left the thread's heap a little
            // larger at each (freed blocks it could not reuse for the next, larger one).
            const qint64 size = std::min({policy_.chunkBytes - stepped, b.sourceSize - b.offset,
                                          static_cast<qint64>(kCopyBytes)});
            if (copyBuffer_.empty()) {
                copyBuffer_.resize(kCopyBytes);
            }
            const ssize_t got =
                ::pread(b.source, copyBuffer_.data(), static_cast<std::size_t>(size), b.offset);
            if (got != size) {
                failBatch(got < 0 ? safefile::errorText(errno)
                                  : QStringLiteral("it became shorter while it was copied"));
                return;
            }
            piece = QByteArrayView(copyBuffer_.data(), static_cast<qsizetype>(size));
            b.offset += size;
        }
        if (!chunk.isEmpty()) {
            piece = chunk;
        }
        if (!piece.isEmpty()) {
            if (!b.out->write(piece)) {
                failBatch(b.out->error());
                return;
            }
            stepped += piece.size();
            b.sinceSync += piece.size();
            // Flushed as it goes, so the last flush before the rename does not hold up the
            // records waiting behind it for long.
            if (b.sinceSync >= 4 * policy_.chunkBytes) {
                b.sinceSync = 0;
                if (!b.out->sync()) {
                    failBatch(b.out->error());
                    return;
                }
            }
        }
        if (b.spansLeft == 0 && b.offset >= b.sourceSize) {
            break;
        }
        if (stepped >= policy_.chunkBytes) {
            postStep();  // records taken meanwhile go into the journal first
            return;
        }
    }
    finishBatch();
}

void LogWriterWorker::finishBatch() {
    Batch& b = *batch_;
    Day& d = days_[b.fileName];
    QString error;
    const qint64 size = b.out->written();
    if (!d.journal->noteBatch(b.count, size, &error)) {
        failBatch(error);
        return;
    }
    // A day's file that was there under its header is the one the journal's notes count on; one
    // made afresh (removed during the day) starts a new journal as well.
    const bool keep = recording_ && b.fileName == currentDay_ && b.sourceSize > 0;
    const qint64 keepBelow = keep ? kKeptJournalBytes : 0;
    // A journal that stays covers the rename until its folder is flushed (the journal says
    // when): one flush to the disk a record fewer.
    const bool renameSynced = !d.journal->keepsAfter(b.spans, keepBelow);
    if (!b.out->commit(renameSynced ? safefile::Replacement::Rename::Synced
                                    : safefile::Replacement::Rename::LeftToCaller)) {
        failBatch(b.out->error());
        return;
    }
    // The day's file is renamed into place; should its folder not reach the disk, the journal
    // keeps the notes that say which records it holds, until a later flush of the folder works.
    const bool onDisk = !renameSynced || b.out->renameSynced();
    if (!onDisk) {
        diskError(pathOf(b.fileName), b.out->error());
    }
    if (!d.journal->dropBatch(b.spans, keepBelow, renameSynced && onDisk, &error)) {
        diskError(d.journal->path(), error);
    } else if (onDisk) {
        diskWorks(pathOf(b.fileName));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - b.began).count();
    {
        const std::lock_guard<std::mutex> guard(*statsMutex_);
        ++stats_->batches;
        stats_->batchBytes += size;
        // The oldest record of the batch waited until the batch began, then while it was written.
        if (d.waiting.at(0) > 0) {  // not a record that a crash left
            stats_->longestLag = std::max(stats_->longestLag,
                                          static_cast<double>(b.beganAt - d.waiting.at(0)) + took);
        }
        stats_->longestBatch = std::max(stats_->longestBatch, took);
    }
    d.waiting.drop(b.count);
    d.failure.clear();
    const QString name = b.fileName;
    batch_.reset();
    reportDay(name);
    if (due(d, size)) {
        queue(name);
    }
    next();
    armSync();
}

void LogWriterWorker::failBatch(const QString& reason) {
    diskError(pathOf(batch_->fileName), reason);
    Day& d = days_[batch_->fileName];
    d.failure = reason;
    d.failedAt = latestTick_;
    d.swept = false;  // its fresh copy may have stayed, should its removal have failed
    const QString name = batch_->fileName;
    batch_.reset();  // the fresh copy is removed; the day's file and the journal stay
    reportDay(name);
    next();
}

// Idle: while recording, the lock stays; otherwise it is let go until recording starts again.
void LogWriterWorker::settle() {
    if (recording_ || ended_) {
        return;
    }
    syncJournals();
    for (auto& [name, d] : days_) {
        QString why;
        if (!d.journal->removeIfDone(&why)) {
            diskError(d.journal->path(), why);
        }
    }
    // The journals' records that could not go in stay on disk for the next writer, which takes
    // the lock and reads them again.
    days_.clear();
    currentDay_.clear();
    lock_.release();
    syncTimer_.stop();
    lagTimer_.stop();
    if (finishing_) {
        ended_ = true;
        thread()->quit();
    }
}

// A stop that cannot wait: the batch being written is dropped between two steps (its fresh copy
// removed; the day's file stays as it was) and its records stay in the journal, on disk, for the
// next start.
void LogWriterWorker::abandonAll() {
    batch_.reset();
    queue_.clear();
    recording_ = false;
    settle();
}

// The once-a-second flush is due only while something appended has not reached the disk: a
// batch's note flushes its journal, and a small day's file takes each record in a batch at its
// tick, so a recorder on a small file has nothing to flush between two records and is not woken
// for it.
void LogWriterWorker::armSync() {
    bool unsynced = events_.unsynced();
    for (const auto& [name, d] : days_) {
        unsynced = unsynced || d.journal->unsynced();
    }
    if (!unsynced) {
        syncTimer_.stop();
    } else if (!syncTimer_.isActive()) {
        syncTimer_.start();
    }
}

void LogWriterWorker::syncJournals() {
    syncEvents();
    for (auto& [name, d] : days_) {
        QString error;
        if (!d.journal->sync(&error)) {
            diskError(d.journal->path(), error);
        }
    }
}

}  // namespace quvo
