#pragma once
// The signals that end a session from outside (SIGTERM at shutdown, SIGHUP when the terminal or
// the login goes, SIGINT from Ctrl+C), turned into a call on the thread's event loop, so that the
// program ends as when its window is closed: timers stopped, the serial port closed and its line
// settings put back as they were found, the last record written. Ending on the spot instead
// would leave the line with the program's settings, which a pseudo-terminal keeps.
//
// The signal handler only writes the signal's number into a pipe. A thread of its own waits on
// the pipe and hands each number to the event loop's thread as a queued call, which runs onStop
// there: the event loop has no descriptor more to watch at each of its waits. One instance at a
// time; the signals' earlier handlers come back when it goes.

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
