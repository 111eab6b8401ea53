// The meter's side of a line for the CPU measurements: a pseudo-terminal that the program under
// test opens through a link, fed frames that all differ, either at the meter's fastest line rate
// or as fast as the reader takes them (writes block while the line is full). On SIGUSR1 it prints
// how many frames the line has taken so far, so a harness can count the frames of a time window.
//
//   line_feed --link PATH (--rate FRAMES_PER_SECOND | --flood)
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_builder.hpp"

namespace {

std::atomic<bool> report{false};
std::atomic<bool> quit{false};

void onReport(int) {
    report = true;
}
void onQuit(int) {
    quit = true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string link;
    double rate = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (arg == "--rate" && i + 1 < argc) {
            rate = std::atof(argv[++i]);
        } else if (arg == "--flood") {
            rate = 0;
        } else {
            std::fprintf(stderr, "usage: line_feed --link PATH (--rate N | --flood)\n");
            return 2;
        }
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (link.empty() || openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "line_feed: no pseudo-terminal\n");
        return 1;
    }
    // Raw from the start, so nothing written before the reader sets the line up is held back.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) {
        std::fprintf(stderr, "line_feed: cannot link %s\n", link.c_str());
        return 1;
    }
    std::signal(SIGUSR1, onReport);
    std::signal(SIGTERM, onQuit);
    std::signal(SIGINT, onQuit);
    std::printf("%s\n", name);
    std::fflush(stdout);

    // Frames whose readouts change from one to the next, across scales, ranges and signs.
    std::vector<quvo::sim::Frame> frames;
    for (int i = 0; i < 240; ++i) {
        quvo::sim::Reading reading;
        reading.volts = 0.5 + 3.7 * i;
        reading.milliamps = (i % 2 ? -1 : 1) * (0.01 + 4.1 * i);
        reading.celsius = -40.0 + 0.9 * i;
        frames.push_back(quvo::sim::buildFrame(reading));
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long long sent = 0;
    while (!quit) {
        if (report.exchange(false)) {
            std::printf("frames=%lld\n", sent);
            std::fflush(stdout);
        }
        if (rate > 0) {
            const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(sent / rate));
            if (Clock::now() < due) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
        }
        const quvo::sim::Frame& frame = frames[static_cast<std::size_t>(sent % 240)];
        std::size_t done = 0;
        while (done < frame.size() && !quit) {
            const ssize_t n = ::write(master, frame.data() + done, frame.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (errno != EINTR) {
                quit = true;
            } else if (report.exchange(false)) {
                std::printf("frames=%lld\n", sent);
                std::fflush(stdout);
            }
        }
        ++sent;
    }
    ::unlink(link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
