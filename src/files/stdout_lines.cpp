#include "files/stdout_lines.hpp"

#include <pthread.h>

#include <QByteArray>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include "files/safe_file.hpp"

namespace quvo {

namespace {

// How long the end of the program waits for lines still queued to a reader that reads.
constexpr std::chrono::milliseconds kLastLinesWait{500};

}  // namespace

// What the writer thread and the owner share. The thread holds it too, so that a writer left
// waiting in a write at the end of the process never touches freed memory.
struct StdoutLines::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> lines;
    StdoutLines* owner = nullptr;  // null once the owner has gone; told of events while set
    int fd = -1;
    bool writing = false;  // a line is out of the queue and in the write
    bool stuck = false;    // lines have been dropped since the queue last emptied
    bool gone = false;
    bool stop = false;

    // Runs on the writer thread.
    void run() {
        // A reader gone shows as a failed write here, never as a signal that ends the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stop || gone || !lines.empty(); });
            if (stop || gone) {
                return;
            }
            const QByteArray line = std::move(lines.front());
            lines.pop_front();
            writing = true;
            lock.unlock();
            const bool written = safefile::writeAll(fd, line);
            lock.lock();
            writing = false;
            if (!written) {
                gone = true;
                lines.clear();
                tell(&StdoutLines::gone);
            } else if (lines.empty() && stuck) {
                stuck = false;
                tellRecovered();
            }
            changed.notify_all();
        }
    }

    // With the mutex held: the owner, if it is still there, hears of it on its own thread.
    void tell(void (StdoutLines::*signal)()) {
        if (owner != nullptr) {
            QMetaObject::invokeMethod(owner, signal, Qt::QueuedConnection);
        }
    }
    void tellRecovered() {
        if (owner != nullptr) {
            StdoutLines* to = owner;
            QMetaObject::invokeMethod(
                owner,
                [to] {
                    if (to->stuck_) {
                        const std::int64_t dropped = to->dropped_;
                        to->stuck_ = false;
                        to->dropped_ = 0;
                        emit to->recovered(dropped);
                    }
                },
                Qt::QueuedConnection);
        }
    }
};

StdoutLines::StdoutLines(int fd, std::size_t queuedLines)
    : shared_(std::make_shared<Shared>()), capacity_(queuedLines) {
    shared_->owner = this;
    shared_->fd = fd;
    std::thread([shared = shared_] { shared->run(); }).detach();
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

StdoutLines::~StdoutLines() {
    if (!stuck_) {
        drain(kLastLinesWait);
    }
    std::lock_guard lock(shared_->mutex);
    // Posted events for this object go with it; none can be posted after this.
    shared_->owner = nullptr;
    shared_->stop = true;
    shared_->changed.notify_all();
}

bool StdoutLines::drain(std::chrono::milliseconds within) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, within, [this] {
        return shared_->gone || (shared_->lines.empty() && !shared_->writing);
    }) && !shared_->gone;
}

qint64 StdoutLines::readData(char*, qint64) {
    return -1;
}

qint64 StdoutLines::writeData(const char* data, qint64 size) {
    bool first = false;
    {
        std::unique_lock lock(shared_->mutex);
        if (shared_->gone) {
            return -1;
        }
        if (shared_->lines.size() < capacity_) {
            shared_->lines.emplace_back(data, size);
            // Told once the mutex is free: a writer woken while it is held would only wake to
            // wait for it, a second wake-up a line.
            lock.unlock();
            shared_->changed.notify_all();
            return size;
        }
        shared_->stuck = true;
        first = !stuck_;
        stuck_ = true;
        ++dropped_;
    }
    if (first) {
        emit stuck();
    }
    return size;
}

}  // namespace quvo
