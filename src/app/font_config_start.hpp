#pragma once
// Font configuration's start, begun on a thread of its own.
//
// The first text the window measures makes font configuration read its configuration files and
// its cache of the machine's faces, on the window's thread: about a fifth of the window's own
// start. Nothing of that needs the display. Begun before the application connects to it, the
// reading overlaps the connection, and Qt's own call later finds the configuration loaded. Font
// configuration is safe to call from any thread; where two threads start it at once, one
// configuration is kept and the other dropped.

#if defined(__linux__)
#include <pthread.h>
#else
#include <thread>
#endif

namespace quvo {

class FontConfigStart {
  public:
    FontConfigStart();
    ~FontConfigStart();
    FontConfigStart(const FontConfigStart&) = delete;
    FontConfigStart& operator=(const FontConfigStart&) = delete;

    // Returns once the configuration is loaded (at once where there is none to start).
    void wait();

  private:
#if defined(__linux__)
    pthread_t thread_{};
    bool started_ = false;
#else
    std::thread thread_;
#endif
};

}  // namespace quvo
