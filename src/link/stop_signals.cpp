#include "link/stop_signals.hpp"

#include <fcntl.h>
#include <sys/socket.h>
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
        // A full socket means signals are already waiting to be read: this one may go.
        [[maybe_unused]] const ssize_t n = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
    if (gWriteEnd >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair_.data()) != 0) {
        pair_ = {-1, -1};
        return;
    }
    gWriteEnd = pair_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pair_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { drain(); });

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
    notifier_.reset();
    ::close(pair_[0]);
    ::close(pair_[1]);
}

void StopSignals::drain() {
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(pair_[0], numbers, sizeof numbers);
        if (n <= 0) {
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (onStop) {
                onStop(numbers[i]);
            }
        }
    }
}

}  // namespace quvo
