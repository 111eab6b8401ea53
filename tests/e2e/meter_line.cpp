#include "meter_line.hpp"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace quvo::e2e {

namespace {

// Digits as the meter sends them: one byte per decimal digit, value 0 to 9.
template <std::size_t N>
void putDigits(Frame& frame, std::size_t at, std::string_view digits) {
    for (std::size_t i = 0; i < N; ++i) {
        frame[at + i] = i < digits.size() ? static_cast<std::uint8_t>(digits[i] - '0') : 0;
    }
}

}  // namespace

Frame makeFrame(const FrameFields& f) {
    Frame frame{};
    frame[0] = f.start;
    frame[3] = f.range;
    putDigits<5>(frame, 4, f.volts);
    putDigits<5>(frame, 9, f.amps);
    frame[14] = f.temperatureSign;
    putDigits<3>(frame, 15, f.tenths);
    frame[18] = f.currentSign;
    return frame;
}

MeterLine::MeterLine() {
    char name[256] = {};
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        return;
    }
    // Raw both ways: no echo of the frames back to the meter, no translation of any byte.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    // The writer never blocks: while the program has the port closed, frames the line cannot
    // take are dropped, as from a meter.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // The slave stays open here too, so the master never reads as hung up while the program has
    // the port closed.
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = slave;
    slavePath_ = QString::fromLocal8Bit(name);
    writer_ = std::thread([this] { streamLoop(); });
}

MeterLine::~MeterLine() {
    {
        const std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) {
        writer_.join();
    }
    if (master_ >= 0) {
        ::close(master_);
    }
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

void MeterLine::stream(const Frame& frame) {
    {
        const std::lock_guard lock(mutex_);
        frame_ = frame;
        next_ = nullptr;
        every_ = std::chrono::milliseconds(100);
    }
    wake_.notify_all();
}

void MeterLine::stream(std::function<Frame()> next, std::chrono::milliseconds every) {
    {
        const std::lock_guard lock(mutex_);
        frame_.reset();
        next_ = std::move(next);
        every_ = every;
    }
    wake_.notify_all();
}

void MeterLine::stopStreaming() {
    const std::lock_guard lock(mutex_);
    frame_.reset();
    next_ = nullptr;
}

void MeterLine::streamLoop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if ((frame_ || next_) && master_ >= 0) {
            const Frame frame = next_ ? next_() : *frame_;
            const ssize_t written = ::write(master_, frame.data(), frame.size());
            (void)written;  // a full line drops the frame
            wake_.wait_for(lock, every_);
        } else {
            wake_.wait(lock);
        }
    }
}

termios MeterLine::lineSettings() const {
    termios tio{};
    ::tcgetattr(slave_, &tio);
    return tio;
}

QByteArray MeterLine::takeReceived() {
    QByteArray bytes;
    if (master_ < 0) {
        return bytes;
    }
    char buffer[256];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        bytes.append(buffer, n);
    }
    return bytes;
}

void MeterLine::closeFarSide() {
    const std::lock_guard lock(mutex_);
    frame_.reset();
    next_ = nullptr;
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace quvo::e2e
