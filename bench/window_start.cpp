// Times a program from its start to its first top-level window mapped on the X server, then reads
// its resident memory after it has sat idle, and ends it.
//
//   window_start [--idle-ms N] [--dir FOLDER] -- PROGRAM [ARGS...]
//
// Prints one line: "map_ms=<ms> rss_kib=<KiB>" (rss_kib=0 with --idle-ms 0). The window counts
// when the server maps a child of the root window whose _NET_WM_PID is the program's process id,
// which the harness learns from the server's own MapNotify event: no polling, no window manager.
// Both the program and the empty window are started this way, so Qt's own start-up cost is the
// same in both figures and the ratio shows what the program adds.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "window_start: %s\n", why.c_str());
    std::exit(2);
}

xcb_atom_t internAtom(xcb_connection_t* x, const char* name) {
    const auto cookie = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(x, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The _NET_WM_PID of a window, 0 when it has none.
std::uint32_t windowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
    const auto cookie = xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(x, cookie, nullptr), &std::free);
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

void endChild(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    int idleMs = 2000;
    std::string dir;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string arg = argv[first];
        if (arg == "--idle-ms" && first + 1 < argc) {
            idleMs = std::atoi(argv[++first]);
        } else if (arg == "--dir" && first + 1 < argc) {
            dir = argv[++first];
        } else if (arg == "--") {
            ++first;
            break;
        } else {
            fail("usage: window_start [--idle-ms N] [--dir FOLDER] -- PROGRAM [ARGS...]");
        }
    }
    if (first >= argc) {
        fail("no program given");
    }

    int screenNumber = 0;
    xcb_connection_t* x = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(x)) {
        fail("cannot open the X display (is DISPLAY set?)");
    }
    const xcb_setup_t* setup = xcb_get_setup(x);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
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
        execv(argv[first], argv + first);
        _exit(127);
    }

    double mapMs = -1;
    while (mapMs < 0) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(x),
                                                                         &std::free);
        if (!event) {
            endChild(child);
            fail("lost the X connection");
        }
        if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) {
            continue;
        }
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
        if (windowPid(x, map->window, pidAtom) == static_cast<std::uint32_t>(child)) {
            mapMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        }
    }

    long rss = 0;
    if (idleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        rss = residentKib(child);
    }
    endChild(child);
    xcb_disconnect(x);
    std::printf("map_ms=%.2f rss_kib=%ld\n", mapMs, rss);
    return 0;
}
