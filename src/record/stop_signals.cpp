/*
 * Carries signals from their handler to the event loop through a non-blocking socket pair. The
 * handler writes one byte to the end kept in the file-wide writeEnd; the notifier on the other end
 * wakes drain(), which hands each number read to onStop. If the pair cannot be made, no handler is
 * installed.
 */
#include "record/stop_signals.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace quvo::record {

namespace {

// The write end for the handler; one instance at a time owns it.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Async-signal-safe; a full socket drops the byte, and one byte already waiting does the job.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &number, 1);
    errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    pair_ = {fds[0], fds[1]};
    // Set before the handlers go in below, so that a signal arriving at once already finds a
    // descriptor to write to.
    writeEnd = pair_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pair_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });

    struct sigaction action {};
    action.sa_handler = onSignal;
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
    // The earlier handlers return first, so no new signal reaches onSignal while the write end is
    // cleared and closed.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    writeEnd = -1;
    notifier_.reset();
    ::close(pair_[0]);
    ::close(pair_[1]);
}

void StopSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(pair_[0], numbers, sizeof numbers);
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (onStop) {
                onStop(numbers[i]);
            }
        }
    }
}

}  // namespace quvo::record
