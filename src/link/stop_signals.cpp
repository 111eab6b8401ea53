#include "link/stop_signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace quvo {

namespace {

// The write end for the handler; -1 while no instance is installed.
volatile std::sig_atomic_t gWriteEnd = -1;

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    const int fd = gWriteEnd;
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe means signals are already waiting to be read: this one may go.
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    if (gWriteEnd >= 0 || ::pipe2(pipe_.data(), O_CLOEXEC) != 0) {
        pipe_ = {-1, -1};
        return;
    }
    // The handler never blocks; the thread's read does.
    ::fcntl(pipe_[1], F_SETFL, ::fcntl(pipe_[1], F_GETFL) | O_NONBLOCK);
    context_ = std::make_unique<QObject>();
    // The signals go to the program's other threads: the waiting thread's read is never cut
    // short by one.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kSignals) {
        sigaddset(&stops, signal);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    waiter_ = std::thread([this] { wait(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    gWriteEnd = pipe_[1];

    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &previous_[i]);
    }
}

StopSignals::~StopSignals() {
    if (!ok()) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    gWriteEnd = -1;
    // The closed write end ends the thread's reading, after the signals still in the pipe.
    ::close(pipe_[1]);
    waiter_.join();
    // The calls the thread queued and the loop has not run go with their context.
    context_.reset();
    ::close(pipe_[0]);
}

void StopSignals::wait() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(pipe_[0], numbers, sizeof numbers);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = numbers[i];
            QMetaObject::invokeMethod(
                context_.get(),
                [this, signal] {
                    if (onStop) {
                        onStop(signal);
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

}  // namespace quvo
