// The meter's side of a line for the CPU measurements: a pseudo-terminal that the program under
// test opens through a link, fed frames that all differ, either at a line rate or as fast as the
// reader takes them (writes block while the line is full). On SIGUSR1 it prints how many frames
// the line has taken so far, so a harness can count the frames of a time window.
//
// At a line rate the frames go out as a USB serial adapter delivers them: its latency timer
// gathers what arrived and hands it over every CHUNK_MS milliseconds (default 20), so at the
// meter's fastest rate (549 frames a second) a reader gets about 11 frames at once, 50 times a
// second. --chunk-ms 0 writes each frame when it is due, as a UART without a latency timer would.
//
//   line_feed --link PATH (--rate FRAMES_PER_SECOND [--chunk-ms CHUNK_MS] | --flood)
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_builder.hpp"

namespace {

constexpr long long kFloodFrames = 64;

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
    double chunkMs = 20;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (arg == "--rate" && i + 1 < argc) {
            rate = std::atof(argv[++i]);
        } else if (arg == "--chunk-ms" && i + 1 < argc) {
            chunkMs = std::atof(argv[++i]);
        } else if (arg == "--flood") {
            rate = 0;
        } else {
            std::fprintf(stderr,
                         "usage: line_feed --link PATH (--rate N [--chunk-ms MS] | --flood)\n");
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
    // Without SA_RESTART (which std::signal sets): a write blocked on a line whose reader has
    // gone (a flooded line when the reader stops first) returns, and the loop sees the quit.
    const auto handle = [](int signal, void (*handler)(int)) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    };
    handle(SIGUSR1, onReport);
    handle(SIGTERM, onQuit);
    handle(SIGINT, onQuit);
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
    const auto chunk = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(chunkMs));
    long long sent = 0;
    auto nextChunk = start + chunk;
    std::vector<std::uint8_t> out;
    // Writes out[] whole unless told to quit; false when the line is gone.
    auto writeAll = [&](const std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size && !quit) {
            const ssize_t n = ::write(master, data + done, size - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (errno != EINTR) {
                quit = true;
            } else if (report.exchange(false)) {
                std::printf("frames=%lld\n", sent);
                std::fflush(stdout);
            }
        }
    };
    while (!quit) {
        if (report.exchange(false)) {
            std::printf("frames=%lld\n", sent);
            std::fflush(stdout);
        }
        // Flooded: as many frames at once as a pseudo-terminal's buffer takes, so the reader,
        // not the writing, sets the pace.
        long long due = sent + kFloodFrames;
        if (rate > 0) {
            const auto now = Clock::now();
            if (chunkMs > 0) {
                if (now < nextChunk) {
                    std::this_thread::sleep_until(
                        std::min(nextChunk, now + std::chrono::milliseconds(50)));
                    continue;
                }
                nextChunk += chunk;
            }
            due = static_cast<long long>(std::chrono::duration<double>(now - start).count() * rate);
            if (due <= sent) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
        }
        out.clear();
        const long long first = sent;
        for (long long i = first; i < due; ++i) {
            const quvo::sim::Frame& frame = frames[static_cast<std::size_t>(i % 240)];
            out.insert(out.end(), frame.begin(), frame.end());
        }
        writeAll(out.data(), out.size());
        sent = due;
    }
    ::unlink(link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
