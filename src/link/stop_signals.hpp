#pragma once
// The signals that end a session from outside (SIGTERM, SIGHUP, SIGINT), turned into a call on
// the thread's event loop, so the program ends as when its window closes: the port's line settings
// put back (a pseudo-terminal keeps them) and the last record written.
//
// The handler only writes the signal's number into a pipe; a thread of its own reads it and runs
// onStop on the event loop's thread as a queued call, so the loop watches no extra descriptor.
// One instance at a time; the earlier handlers come back when it goes.

#include <QObject>
#include <array>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace quvo {

class StopSignals {
  public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    // Needs the application object (an event loop) to exist; onStop runs on the thread that
    // makes this. ok() tells whether it took over.
    StopSignals();
    // No onStop after this, for a signal however recent.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return context_ != nullptr; }

    // Runs on the event loop's thread, once for each signal that came.
    std::function<void(int signal)> onStop;

  private:
    void wait();

    std::array<int, 2> pipe_{-1, -1};
    // Lives on the event loop's thread; the calls queued to it go with it.
    std::unique_ptr<QObject> context_;
    std::thread waiter_;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace quvo
