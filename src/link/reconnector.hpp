#pragma once
// Waiting for a lost meter to come back: once the open port has failed (adapter unplugged, far
// side gone), the same device path is tried again about once a second on the thread's event loop,
// until it opens or the waiting is called off. Each try is one non-blocking open.

#include <QTimer>
#include <chrono>
#include <functional>

namespace quvo {

class SerialPort;

class Reconnector {
  public:
    static constexpr std::chrono::milliseconds kDefaultPeriod{1000};

    explicit Reconnector(SerialPort& port);
    Reconnector(const Reconnector&) = delete;
    Reconnector& operator=(const Reconnector&) = delete;

    // Starts waiting; the first try comes one period from now. Waiting already: nothing changes.
    void begin();
    // Ends the waiting; no try comes after this.
    void cancel();
    bool waiting() const { return timer_.isActive(); }

    // Between tries; tests shorten it. Takes effect at the next begin.
    void setPeriod(std::chrono::milliseconds period) { period_ = period; }
    std::chrono::milliseconds period() const { return period_; }

    // The port is open again; waiting has ended.
    std::function<void()> onReturned;
    // A try failed; waiting goes on. The port's failureReason says why.
    std::function<void()> onTryFailed;

  private:
    void tryOnce();

    SerialPort& port_;
    QTimer timer_;
    std::chrono::milliseconds period_ = kDefaultPeriod;
};

}  // namespace quvo
