#include "log/log_writer.hpp"

#include <QCoreApplication>

#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/log_worker.hpp"

namespace quvo {

DailyLogWriter::DailyLogWriter(const QString& folder, LogWriterPolicy policy) {
    worker_ = new LogWriterWorker(folder, policy, &statsMutex_, &stats_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(&thread_, &QThread::started, worker_, &LogWriterWorker::start);
    connect(this, &DailyLogWriter::recordTaken, worker_, &LogWriterWorker::take);
    connect(this, &DailyLogWriter::eventTaken, worker_, &LogWriterWorker::takeEvent);
    connect(this, &DailyLogWriter::flushAsked, worker_, &LogWriterWorker::flush);
    connect(this, &DailyLogWriter::stopAsked, worker_, &LogWriterWorker::finish);
    connect(worker_, &LogWriterWorker::reported, this, &DailyLogWriter::reported);
    thread_.setObjectName(QStringLiteral("daily log writer"));
    thread_.start();
}

DailyLogWriter::~DailyLogWriter() {
    stop();
}

void DailyLogWriter::take(const LocalTime& time, const QByteArray& record) {
    if (!stopped_) {
        emit recordTaken(dailylog::fileName(time), record, time.wallSeconds(), QPrivateSignal());
    }
}

void DailyLogWriter::takeEvent(const dailylog::EventLine& event) {
    if (!stopped_) {
        emit eventTaken(dailylog::eventsFileName(event.time()), event.line(), QPrivateSignal());
    }
}

void DailyLogWriter::flush() {
    if (!stopped_) {
        emit flushAsked(QPrivateSignal());
    }
}

void DailyLogWriter::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    emit stopAsked(QPrivateSignal());
    thread_.wait();
}

void DailyLogWriter::waitUntilIdle() {
    if (!stopped_) {
        bool idle = false;
        while (!idle) {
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
