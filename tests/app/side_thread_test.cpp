// Start-up work beside the window's thread: on another core where the program has one, on the
// window's thread itself where it has a single core.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "app/side_thread.hpp"

namespace quvo {
namespace {

// The calling thread's cores, set for the test's length and put back after.
class Cores {
  public:
    explicit Cores(int count) {
        pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        }
        pthread_setaffinity_np(pthread_self(), sizeof fewer, &fewer);
    }
    ~Cores() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }
    Cores(const Cores&) = delete;
    Cores& operator=(const Cores&) = delete;

  private:
    cpu_set_t before_{};
};

TEST(SideThread, RunsBesideTheWindowsThreadOnlyWhereThereIsAnotherCore) {
    for (const int cores : {1, 2}) {
        cpu_set_t all;
        pthread_getaffinity_np(pthread_self(), sizeof all, &all);
        if (CPU_COUNT(&all) < cores) {
            continue;
        }
        const Cores given(cores);
        std::thread::id ranOn;
        int runs = 0;
        {
            SideThread side([&] {
                ranOn = std::this_thread::get_id();
                ++runs;
            });
            side.wait();
            side.wait();
        }
        EXPECT_EQ(runs, 1) << cores << " cores";
        EXPECT_EQ(ranOn == std::this_thread::get_id(), cores == 1) << cores << " cores";
    }
}

}  // namespace
}  // namespace quvo
