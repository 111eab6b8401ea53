/*
 * Passes work from the owner's thread to a LogWriterWorker on a thread of its own. Public calls
 * emit private signals that reach the worker as queued events, so it handles them in the order
 * they were made. Its signals come back the same way and are delivered in the owner's thread.
 * Calls made before the thread runs wait in the queue, and stopped_ closes the way in once stop()
 * has begun.
 */
#include "log/log_writer.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/log_worker.hpp"
#include "log/record_times.hpp"

namespace quvo {

DailyLogWriter::DailyLogWriter(const QString& folder, LogWriterPolicy policy, Start start) {
    worker_ = new LogWriterWorker(folder, policy, &statsMutex_, &stats_, &abandon_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The new thread itself emits started(), so the worker's start() runs directly, before the
    // event loop delivers anything queued.
    connect(&thread_, &QThread::started, worker_, &LogWriterWorker::start);
    connect(this, &DailyLogWriter::recordingStarted, worker_, &LogWriterWorker::startRecording);
    connect(this, &DailyLogWriter::recordTaken, worker_, &LogWriterWorker::take);
    connect(this, &DailyLogWriter::eventTaken, worker_, &LogWriterWorker::takeEvent);
    connect(this, &DailyLogWriter::flushAsked, worker_, &LogWriterWorker::flush);
    connect(this, &DailyLogWriter::stopAsked, worker_, &LogWriterWorker::finish);
    connect(worker_, &LogWriterWorker::reported, this, &DailyLogWriter::reported);
    connect(worker_, &LogWriterWorker::recordWritten, this, &DailyLogWriter::recordWritten);
    // One signal carries both reports, so no other report can come between a day's state and the
    // record it belongs to.
    connect(worker_, &LogWriterWorker::recordKept, this,
            [this](quint64 sequence, bool ok, const QString& path, const QString& reason) {
                emit reported(ok, path, reason);
                emit recordWritten(sequence, RecordWrite::Kept);
            });
    connect(worker_, &LogWriterWorker::setAside, this, &DailyLogWriter::setAside);
    connect(worker_, &LogWriterWorker::diskFailed, this,
            [this](const QString& path, const QString& reason) {
                diskFailedOnce_ = true;
                emit diskFailed(path, reason);
            });
    thread_.setObjectName(QStringLiteral("daily log writer"));
    if (start == Start::Now) {
        this->start();
    }
}

void DailyLogWriter::start() {
    // What was handed over before waits in the worker's queue, behind the leftovers' merge.
    if (!started_) {
        started_ = true;
        thread_.start();
    }
}

DailyLogWriter::~DailyLogWriter() {
    stop();
}

void DailyLogWriter::startRecording(const LocalTime& time) {
    if (!stopped_) {
        start();
        emit recordingStarted(dailylog::fileName(time), QPrivateSignal());
    }
}

void DailyLogWriter::takeEvent(const dailylog::EventLine& event) {
    if (!stopped_) {
        emit eventTaken(dailylog::eventsFileName(event.time()), event.line(), QPrivateSignal());
    }
}

quint64 DailyLogWriter::take(const LocalTime& time, const QByteArray& record, bool present) {
    const quint64 sequence = ++sequence_;
    // Queued, so that the caller has the returned number first: LogTick files the record under it
    // only after take() returns, and would not recognise an earlier report.
    if (stopped_) {
        // Reported as the worker would report it: after the reports before it.
        QMetaObject::invokeMethod(
            this, [this, sequence] { emit recordWritten(sequence, RecordWrite::Failed); },
            Qt::QueuedConnection);
    } else {
        start();
        emit recordTaken(dailylog::fileName(time), record, dailylog::timesLine(time, present),
                         time.steadyMs / 1000, sequence, QPrivateSignal());
    }
    return sequence;
}

void DailyLogWriter::flush() {
    if (!stopped_) {
        start();
        emit flushAsked(QPrivateSignal());
    }
}

void DailyLogWriter::stop(std::chrono::milliseconds budget) {
    if (stopped_) {
        return;
    }
    // A writer never started must start here too, or the wait below would return at once with the
    // queued work undone.
    start();
    stopped_ = true;
    emit stopAsked(QPrivateSignal());
    const QDeadlineTimer deadline = budget == std::chrono::milliseconds::max()
                                        ? QDeadlineTimer(QDeadlineTimer::Forever)
                                        : QDeadlineTimer(budget);
    // The budget bounds only this first wait. With a budget of 500 ms, the flag is set after 500
    // ms, and the second wait lasts until the worker has ended.
    if (!thread_.wait(deadline)) {
        abandon_.store(true, std::memory_order_relaxed);
        thread_.wait();
    }
    // The worker's last reports are still posted events for this object; the destructor would
    // discard them undelivered.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void DailyLogWriter::waitUntilIdle() {
    if (!stopped_) {
        start();
        bool idle = false;
        while (!idle) {
            // Each round queues behind the work already posted, and blocks until answered, which
            // keeps the reference to `idle` valid.
            QMetaObject::invokeMethod(
                worker_, [this, &idle] { idle = worker_->idle(); }, Qt::BlockingQueuedConnection);
        }
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

LogWriterStats DailyLogWriter::stats() const {
    const std::lock_guard<std::mutex> guard(statsMutex_);
    return stats_;
}

}  // namespace quvo
