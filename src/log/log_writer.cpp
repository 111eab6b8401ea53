#include "log/log_writer.hpp"

#include <QCoreApplication>

#include "log/daily_log.hpp"
#include "log/log_worker.hpp"

namespace quvo {

qint64 tickSecondOf(const LocalTime& t) {
    // Days from 1970-01-01 in the proleptic Gregorian calendar.
    const int y = t.year - (t.month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const qint64 days = static_cast<qint64>(era) * 146097 + doe - 719468;
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

DailyLogWriter::DailyLogWriter(const QString& folder, LogWriterPolicy policy) {
    worker_ = new LogWriterWorker(folder, policy, &statsMutex_, &stats_);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(&thread_, &QThread::started, worker_, &LogWriterWorker::start);
    connect(this, &DailyLogWriter::recordTaken, worker_, &LogWriterWorker::take);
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
        emit recordTaken(dailylog::fileName(time), record, tickSecondOf(time), QPrivateSignal());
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
