#pragma once
// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a service manager's stop, a closed ssh session) turned into
// a call on the event loop's thread, so that the recorder ends as the window does when closed:
// timers stopped, the port closed, the day's file complete. The signal handler only writes the
// signal's number into a socket pair; a socket notifier reads it on the event loop.
// One instance at a time; the earlier handlers come back when it goes.

#include <QSocketNotifier>
#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace quvo::record {

class StopSignals {
  public:
    static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool ok() const { return notifier_ != nullptr; }

    // On the event loop's thread, once for each signal that came.
    std::function<void(int signal)> onStop;

  private:
    void drain();

    std::array<int, 2> pair_{-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::array<struct sigaction, kSignals.size()> previous_{};
};

}  // namespace quvo::record
