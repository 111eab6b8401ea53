#pragma once
// A test run that a crash (a kill, a power cut) cut short is finished at the next start in the
// same folder: the events file says where it started and what it was, the day's files and their
// journals hold its records, and the result file is written as the run would have written it,
// with "program ended unexpectedly" as its reason.

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

#include "meter/test_run.hpp"
#include "state/clock.hpp"

namespace quvo {

// Nothing when the newest events files of `folder` show no run that started and never stopped,
// or when its result file is there already.
std::optional<RunEnded> finishInterruptedRun(const QString& folder, const LocalTime& now);

// The same off the window's thread: a worker on a thread of its own reads the folder, and
// `done` runs with what it found on the thread that made the RunRecovery, through a queued
// signal. The destructor waits for the worker.
class RunRecoveryWorker final : public QObject {
    Q_OBJECT
  public:
    RunRecoveryWorker(QString folder, LocalTime now) : folder_(std::move(folder)), now_(now) {}
    void run();
    const std::optional<RunEnded>& ended() const { return ended_; }

  signals:
    void finished();

  private:
    QString folder_;
    LocalTime now_;
    std::optional<RunEnded> ended_;
};

// A QObject as the context of the worker's signal: a report that comes after it is gone reaches
// nobody. It lives on the thread that makes it, where `done` runs.
class RunRecovery final : public QObject {
  public:
    RunRecovery(const QString& folder, const LocalTime& now,
                std::function<void(const std::optional<RunEnded>&)> done);
    ~RunRecovery() override;
    RunRecovery(const RunRecovery&) = delete;
    RunRecovery& operator=(const RunRecovery&) = delete;
    // Waits for the worker, and runs `done` now if it has not run yet.
    void wait();

  private:
    // `done`, once: from the worker's report or from wait(), whichever comes first.
    void deliver();

    QThread thread_;
    std::unique_ptr<RunRecoveryWorker> worker_;
    std::function<void(const std::optional<RunEnded>&)> done_;
    bool delivered_ = false;
};

}  // namespace quvo
