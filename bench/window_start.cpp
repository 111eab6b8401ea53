// Times a program from its start to its first top-level window mapped on the X server and to the
// first frame drawn into it, with the CPU it used to each and its resident memory at each; then
// reads its resident memory once it has sat idle, and ends it.
//
//   window_start [--idle-ms N] [--dir FOLDER] [--cpus LIST] [--verbose] -- PROGRAM [ARGS...]
//
// Prints one line:
//   map_ms=<ms> frame_ms=<ms> map_cpu_ms=<ms> frame_cpu_ms=<ms> map_rss_kib=<KiB>
//   frame_rss_kib=<KiB> rss_kib=<KiB>
// (rss_kib=0 with --idle-ms 0). The window counts when the server maps a child of the root window
// whose _NET_WM_PID is the program's process id, which the harness learns from the server's own
// MapNotify event: no polling, no window manager. The first frame is the first damage the DAMAGE
// extension reports for that window once it is mapped: the program's first paint put on the
// screen. A window is mapped before anything is drawn into it, so a program that does its work
// after the map still pays it before its first frame. The CPU is the process's own clock (every
// thread, those that ended too), read as each event arrives. --cpus runs the program on those
// cores only (a list as taskset takes it: "3", "2-5", "1,4"); the harness itself is not pinned.

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a program may take to show its first frame.
constexpr double kPatienceMs = 30000;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "window_start: %s\n", why.c_str());
    std::exit(2);
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t internAtom(xcb_connection_t* x, const char* name) {
    const auto cookie = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(x, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The _NET_WM_PID of a window, 0 when it has none.
std::uint32_t windowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
    const auto cookie = xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(x, cookie, nullptr),
                                             &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) {
        return 0;
    }
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    return pid;
}

long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

// "3", "2-5", "1,4-6" as a set of cores.
bool parseCpus(const std::string& list, cpu_set_t& cpus) {
    CPU_ZERO(&cpus);
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        const long first = std::strtol(part.c_str(), &end, 10);
        long last = first;
        if (end == part.c_str()) {
            return false;
        }
        if (*end == '-') {
            const char* from = end + 1;
            last = std::strtol(from, &end, 10);
            if (end == from) {
                return false;
            }
        }
        if (*end != '\0' || first < 0 || last < first || last >= CPU_SETSIZE) {
            return false;
        }
        for (long cpu = first; cpu <= last; ++cpu) {
            CPU_SET(static_cast<int>(cpu), &cpus);
        }
    }
    return CPU_COUNT(&cpus) > 0;
}

double cpuMs(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) {
        return -1;
    }
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void endChild(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int idleMs = 2000;
    std::string dir;
    bool pinned = false;
    bool verbose = false;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--idle-ms" && first + 1 < argc) {
            idleMs = std::atoi(argv[++first]);
        } else if (arg == "--dir" && first + 1 < argc) {
            dir = argv[++first];
        } else if (arg == "--cpus" && first + 1 < argc) {
            if (!parseCpus(argv[++first], cpus)) {
                fail(std::string("not a list of cores: ") + argv[first]);
            }
            pinned = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            fail(
                "usage: window_start [--idle-ms N] [--dir FOLDER] [--cpus LIST] [--verbose] -- "
                "PROGRAM [ARGS...]");
        }
    }
    if (first >= argc) {
        fail("no program given");
    }

    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(x)) {
        fail("cannot open the X display (is DISPLAY set?), error " + std::to_string(error));
    }
    const xcb_setup_t* setup = xcb_get_setup(x);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;

    const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(x, &xcb_damage_id);
    if (damageExtension == nullptr || !damageExtension->present) {
        fail("the X server has no DAMAGE extension");
    }
    ReplyPtr<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr), &std::free);
    if (!version) {
        fail("the DAMAGE extension did not answer");
    }
    const std::uint8_t damageNotify = damageExtension->first_event + XCB_DAMAGE_NOTIFY;

    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = internAtom(x, "_NET_WM_PID");
    xcb_flush(x);

    const auto started = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        fail("fork failed");
    }
    if (child == 0) {
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        if (pinned && sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
            _exit(127);
        }
        execv(argv[first], argv + first);
        _exit(127);
    }
    clockid_t childCpu = CLOCK_MONOTONIC;
    if (clock_getcpuclockid(child, &childCpu) != 0) {
        endChild(child);
        fail("cannot read the program's CPU clock");
    }
    auto sinceStart = [&started] {
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };

    // Every new child of the root may become the program's window; each is watched from its
    // creation, before it can be drawn into. Windows that take no drawing (input only) answer
    // with an error, which is let go.
    std::set<xcb_window_t> watched;
    xcb_window_t window = XCB_WINDOW_NONE;
    double mapMs = -1, frameMs = -1, mapCpuMs = -1, frameCpuMs = -1;
    long mapRss = -1, frameRss = -1;
    while (frameMs < 0) {
        ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(x), &std::free);
        if (!event) {
            if (xcb_connection_has_error(x)) {
                endChild(child);
                fail("lost the X connection");
            }
            pollfd connection{xcb_get_file_descriptor(x), POLLIN, 0};
            const int left = static_cast<int>(kPatienceMs - sinceStart());
            if (left <= 0 || poll(&connection, 1, left) == 0) {
                endChild(child);
                fail(window == XCB_WINDOW_NONE ? "no window mapped in time"
                                               : "no frame drawn in time");
            }
            continue;
        }
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* create = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
            if (create->parent == root && watched.insert(create->window).second) {
                xcb_damage_create(x, xcb_generate_id(x), create->window,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                xcb_flush(x);
            }
        } else if (type == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            const double at = sinceStart();
            const double cpu = cpuMs(childCpu);
            const long rss = residentKib(child);
            if (windowPid(x, map->window, pidAtom) == static_cast<std::uint32_t>(child)) {
                if (watched.count(map->window) == 0) {
                    endChild(child);
                    fail("the window was mapped before it was seen created");
                }
                window = map->window;
                mapMs = at;
                mapCpuMs = cpu;
                mapRss = rss;
            }
        } else if (type == damageNotify) {
            const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
            if (window != XCB_WINDOW_NONE && damage->drawable == window) {
                frameMs = sinceStart();
                frameCpuMs = cpuMs(childCpu);
                frameRss = residentKib(child);
                if (verbose) {
                    std::fprintf(stderr, "damage %d,%d %dx%d of %dx%d at %.2f ms\n", damage->area.x,
                                 damage->area.y, damage->area.width, damage->area.height,
                                 damage->geometry.width, damage->geometry.height, frameMs);
                }
            }
        }
    }

    long rss = 0;
    if (idleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        rss = residentKib(child);
    }
    endChild(child);
    xcb_disconnect(x);
    std::printf(
        "map_ms=%.2f frame_ms=%.2f map_cpu_ms=%.2f frame_cpu_ms=%.2f map_rss_kib=%ld "
        "frame_rss_kib=%ld rss_kib=%ld\n",
        mapMs, frameMs, mapCpuMs, frameCpuMs, mapRss, frameRss, rss);
    return 0;
}
