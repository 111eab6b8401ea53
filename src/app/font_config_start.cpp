#include "app/font_config_start.hpp"

#if QUVO_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace quvo {

namespace {

void startFontConfig() {
#if QUVO_HAVE_FONTCONFIG
    FcInit();
#endif
}

}  // namespace

#if defined(__linux__)

FontConfigStart::FontConfigStart() {
#if QUVO_HAVE_FONTCONFIG
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return;
    }
    // A new thread starts on the core of the thread that makes it and takes that core from it,
    // until the scheduler moves one of them, often only once the work is done: the two would
    // take turns. Kept off the window thread's core, it starts at once on an idle one.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int here = sched_getcpu();
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && here >= 0 &&
        CPU_ISSET(here, &allowed) && CPU_COUNT(&allowed) > 1) {
        CPU_CLR(here, &allowed);
        pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed);
    }
    auto run = [](void*) -> void* {
        startFontConfig();
        return nullptr;
    };
    started_ = pthread_create(&thread_, &attributes, run, nullptr) == 0;
    pthread_attr_destroy(&attributes);
#endif
}

void FontConfigStart::wait() {
    if (started_) {
        pthread_join(thread_, nullptr);
        started_ = false;
    }
}

#else

FontConfigStart::FontConfigStart() : thread_(startFontConfig) {}

void FontConfigStart::wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

#endif

FontConfigStart::~FontConfigStart() {
    wait();
}

}  // namespace quvo
