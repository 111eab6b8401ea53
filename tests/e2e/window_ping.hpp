#pragma once
// How long a window's event loop takes to answer, seen from outside: a client of the X server
// of its own that sends the _NET_WM_PING message of the window manager protocol to a top-level
// window at a steady pace and times each answer. Qt answers from the window's thread, so a
// window thread that waits for anything (the disk, a lock) shows as a late answer.

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace quvo::e2e {

// What a run of pings gave.
struct PingFigures {
    std::size_t sent = 0;
    std::vector<std::chrono::microseconds> answers;  // delay of each answered ping, in order
    // Pings still unanswered a second after stop() and how long the oldest had waited by then.
    std::size_t unanswered = 0;
    std::chrono::microseconds longestUnanswered{0};

    std::chrono::microseconds worst() const;   // over answers and unanswered pings
    std::chrono::microseconds median() const;  // of the answers
    std::string summary() const;
};

class WindowPinger {
  public:
    // Connects to the X server of `display` (":7") to ping the window with this id.
    WindowPinger(const QString& display, std::uint32_t window);
    ~WindowPinger();
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    // Empty when connected and ready; else what went wrong.
    const std::string& error() const { return error_; }

    // Sends a ping every `every` from a thread of its own until stop().
    void start(std::chrono::milliseconds every = std::chrono::milliseconds(100));
    // Ends the pings, gives those in flight a second to be answered, and returns the figures
    // since start(). Harmless when not started.
    PingFigures stop();

  private:
    void loop(std::chrono::milliseconds every);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t protocols_ = 0;
    std::uint32_t ping_ = 0;
    std::string error_;

    std::thread thread_;
    std::mutex mutex_;
    bool quit_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    PingFigures figures_;
    std::map<std::uint32_t, std::chrono::steady_clock::time_point> waiting_;
};

}  // namespace quvo::e2e
