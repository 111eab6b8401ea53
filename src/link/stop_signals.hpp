#pragma once
// The signals that end a session from outside (SIGTERM at shutdown, SIGHUP when the terminal or
// the login goes, SIGINT from Ctrl+C), turned into a call on the thread's event loop, so that the
// program ends as when its window is closed: timers stopped, the serial port closed and its line
// settings put back as they were found, the last record written. Ending on the spot instead
// would leave the line with the program's settings, which a pseudo-terminal keeps.
//
// The signal handler only writes the signal's number into a socket pair; a socket notifier on the
// event loop reads it and calls onStop there. One instance at a time; the signals' earlier
// handlers come back when it goes.

#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace quvo {

class StopSignals {
  public:
    static constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};

    // Needs the application object (an event loop) to exist. ok() tells whether it took over.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return notifier_ != nullptr; }

    // Runs on the event loop's thread, once for each signal that came.
    std::function<void(int signal)> onStop;

  private:
    void drain();

    std::array<int, 2> pair_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace quvo
