/*
 * Gives a test the far end of a serial line through a pseudo-terminal: bytes written to the master
 * arrive at the slave path, and the other way round. A descriptor of -1 means closed, which lets
 * closing be repeated.
 */
#include "support/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quvo::test {

namespace {

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    // Rounds up, so a remainder of 0.4 ms still waits 1 ms instead of turning into a poll without
    // waiting.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Pty::Pty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    slavePath_ = name;
    termios tio{};
    if (tcgetattr(slave_, &tio) == 0) {
        // Without raw mode the terminal would echo input, translate line endings and hold bytes
        // back until a newline.
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
    }
}

Pty::~Pty() {
    closeMaster();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

bool Pty::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> Pty::read(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        pollfd watch{master_, POLLIN, 0};
        if (::poll(&watch, 1, remainingMs(deadline)) <= 0 || (watch.revents & POLLIN) == 0) {
            break;
        }
        std::uint8_t buffer[256];
        // Never asks for more than is still wanted; any surplus stays queued for the next read.
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool Pty::waitSlaveInput(std::chrono::milliseconds timeout) {
    pollfd watch{slave_, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(timeout.count())) > 0 &&
           (watch.revents & POLLIN) != 0;
}

void Pty::closeMaster() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace quvo::test
