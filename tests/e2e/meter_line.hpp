#pragma once
// The meter's side of the serial line: a pseudo-terminal whose slave the program opens as its
// port, and whose master the test holds. The test streams frames of its choosing into the master
// and reads what the program sends back.

#include <termios.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace quvo::e2e {

using Frame = std::array<std::uint8_t, 21>;

// What the meter puts into one frame. Digit fields are given as their digits ("12345").
struct FrameFields {
    std::uint8_t start = 161;           // 160: V/10000, 161: V/1000, 162: V/100
    std::uint8_t range = 16;            // 32: I/100, 16: I/1000, 0: I/10000 (mA)
    std::string_view volts = "12345";   // 5 digits
    std::string_view amps = "00567";    // 5 digits
    std::uint8_t temperatureSign = 43;  // 43 "+", 45 "-", 0 "+", 1 hundreds
    std::string_view tenths = "253";    // 3 digits, tenths of a degree
    std::uint8_t currentSign = 0;       // 45: negative
};

Frame makeFrame(const FrameFields& fields);

class MeterLine {
  public:
    MeterLine();
    ~MeterLine();
    MeterLine(const MeterLine&) = delete;
    MeterLine& operator=(const MeterLine&) = delete;

    bool ok() const { return master_ >= 0; }
    // The device the program opens, e.g. /dev/pts/7.
    const QString& slavePath() const { return slavePath_; }

    // Sends this frame over and over, ten times a second, until stream() or stop is called again.
    // A frame is decoded when the next start byte arrives, so a stream keeps the readouts current.
    void stream(const Frame& frame);
    // Sends the frame that `next` gives each time, one every `every`, until stream() or stop
    // is called again; `next` runs on the line's own thread.
    void stream(std::function<Frame()> next, std::chrono::milliseconds every);
    void stopStreaming();

    // The line settings of the program's side as they stand now.
    termios lineSettings() const;

    // Bytes the program has sent since the last call (never waits).
    QByteArray takeReceived();

    // The meter goes away: the master is closed, as when a cable is pulled.
    void closeFarSide();

  private:
    void streamLoop();

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Frame> frame_;
    std::function<Frame()> next_;
    std::chrono::milliseconds every_{100};
    bool quit_ = false;
    std::thread writer_;
};

}  // namespace quvo::e2e
