#include "app/side_thread.hpp"

#include <utility>

#if QUVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace quvo {

#if defined(__linux__)

SideThread::SideThread(std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    // A new thread starts on the core of the thread that makes it and takes that core from it
    // until the scheduler moves one of them, often only once the work is done: the two would
    // take turns. Kept off the window thread's core, it starts at once on an idle one. A program
    // given one core has no other: the work waits for wait() and runs there, without a thread's
    // start, its stack and the malloc arena of its own it would fill.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1) {
        pthread_attr_destroy(&attributes);
        return;
    }
    if (here >= 0 && CPU_ISSET(here, &allowed)) {
        CPU_CLR(here, &allowed);
        pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed);
    }
    auto run = [](void* self) -> void* {
        static_cast<SideThread*>(self)->work_();
        return nullptr;
    };
    started_ = pthread_create(&thread_, &attributes, run, this) == 0;
    pthread_attr_destroy(&attributes);
}

void SideThread::wait() {
    if (started_) {
        pthread_join(thread_, nullptr);
        started_ = false;
    } else if (work_) {
        work_();
    }
    work_ = nullptr;
}

#else

SideThread::SideThread(std::function<void()> work) : work_(std::move(work)) {
    thread_ = std::thread([this] { work_(); });
}

void SideThread::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
    work_ = nullptr;
}

#endif

SideThread::~SideThread() {
    wait();
}

void startFontConfiguration() {
#if QUVO_HAVE_FONTCONFIG
    FcInit();
#endif
}

}  // namespace quvo
