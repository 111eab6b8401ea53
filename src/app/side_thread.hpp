#pragma once
// Start-up work that the window's thread does not need yet, done beside it on another core.
//
// The window's thread spends its start connecting to the display and building the controls.
// Work that needs neither, such as font configuration's reading of its configuration files and
// its cache of the machine's faces (which the first text measured would otherwise do on the
// window's thread), or decoding the window's icon, runs on a side thread meanwhile, and the
// window's thread takes the result when it needs it.

#include <functional>

#if defined(__linux__)
#include <pthread.h>
#else
#include <thread>
#endif

namespace quvo {

class SideThread {
  public:
    explicit SideThread(std::function<void()> work);
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Returns once the work is done (at once the second time). Where no thread was made (no
    // other core to run it on, or none could be made), the work runs here.
    void wait();

  private:
    std::function<void()> work_;
#if defined(__linux__)
    pthread_t thread_{};
    bool started_ = false;
#else
    std::thread thread_;
#endif
};

// Font configuration's start: safe from any thread, and where two threads start it at once, one
// configuration is kept and the other dropped. Does nothing where Qt's fonts do without it.
void startFontConfiguration();

}  // namespace quvo
