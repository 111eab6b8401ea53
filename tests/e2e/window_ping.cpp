/*
 * Pings one X window at a steady pace and times the answers. The constructor does the setup that
 * can fail and leaves a text in error_, after which start() does nothing. start() clears the
 * figures and runs loop() on a thread that alone touches figures_ and waiting_ until stop() has
 * joined it, so those two need no lock; the mutex covers quit_. stop() sets quit_, wakes the loop
 * through a pipe, joins, and counts what is left in waiting_ as unanswered.
 */
#include "window_ping.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

namespace quvo::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t internAtom(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const std::uint32_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

std::chrono::microseconds since(Clock::time_point t, Clock::time_point now) {
    return std::chrono::duration_cast<std::chrono::microseconds>(now - t);
}

double ms(std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / 1000.0;
}

}  // namespace

// Starting from the oldest unanswered ping keeps a hung window from looking fast; with no pings at
// all the result is 0.
std::chrono::microseconds PingFigures::worst() const {
    std::chrono::microseconds w = longestUnanswered;
    for (const auto a : answers) {
        w = std::max(w, a);
    }
    return w;
}

std::chrono::microseconds PingFigures::median() const {
    if (answers.empty()) {
        return std::chrono::microseconds(0);
    }
    // nth_element reorders its input, so it works on a copy and answers keeps its order. With an
    // even count this takes the upper middle: of 4 answers, index 2, the third shortest.
    std::vector<std::chrono::microseconds> sorted = answers;
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
}

std::string PingFigures::summary() const {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << sent << " pings, " << answers.size() << " answered: median " << ms(median())
        << " ms, worst " << ms(worst()) << " ms";
    if (unanswered > 0) {
        out << "; " << unanswered << " unanswered, the oldest for " << ms(longestUnanswered)
            << " ms";
    }
    return out.str();
}

WindowPinger::WindowPinger(const QString& display, std::uint32_t window) : window_(window) {
    const std::string name = display.toStdString();
    int screenNumber = 0;
    // xcb_connect returns an object even on failure, so the error has to be asked for, and the
    // destructor disconnects in either case.
    connection_ = xcb_connect(name.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        error_ = "cannot connect to the X server of display " + name;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen that the display name selects: ":7.1" gives screenNumber 1, so one step.
    // rem reaches 0 when the display has fewer screens.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        error_ = "display " + name + " has no screen " + std::to_string(screenNumber);
        return;
    }
    root_ = screens.data->root;
    protocols_ = internAtom(connection_, "WM_PROTOCOLS");
    ping_ = internAtom(connection_, "_NET_WM_PING");
    // The answer goes to the root window, to the clients that listen for its structure events.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The checked request waits for the server's verdict, so the selection is in force before the
    // first ping and a refusal shows here instead of as an event in loop().
    xcb_generic_error_t* failure = xcb_request_check(
        connection_,
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask));
    if (failure != nullptr || protocols_ == 0 || ping_ == 0) {
        std::free(failure);
        error_ = "cannot listen on the root window of display " + name;
        return;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = "pipe2 failed";
        return;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
}

WindowPinger::~WindowPinger() {
    stop();
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
    for (const int fd : {wakeRead_, wakeWrite_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void WindowPinger::start(std::chrono::milliseconds every) {
    if (!error_.empty() || thread_.joinable()) {
        return;
    }
    figures_ = {};
    waiting_.clear();
    quit_ = false;
    thread_ = std::thread([this, every] { loop(every); });
}

PingFigures WindowPinger::stop() {
    if (!thread_.joinable()) {
        return figures_;
    }
    {
        const std::lock_guard lock(mutex_);
        // quit_ is set before the byte is written, so the loop woken by it is sure to see the
        // flag.
        quit_ = true;
    }
    const char byte = 0;
    (void)!::write(wakeWrite_, &byte, 1);
    thread_.join();
    const Clock::time_point now = Clock::now();
    figures_.unanswered = waiting_.size();
    // A ping sent 300 ms before stop() and still unanswered after the full extra second shows here
    // as about 1300 ms.
    for (const auto& [sequence, sent] : waiting_) {
        figures_.longestUnanswered = std::max(figures_.longestUnanswered, since(sent, now));
    }
    return figures_;
}

void WindowPinger::loop(std::chrono::milliseconds every) {
    const int xFd = xcb_get_file_descriptor(connection_);
    std::uint32_t sequence = 0;
    Clock::time_point due = Clock::now();
    // After stop() the pings in flight get a second more to be answered; no more go out.
    std::optional<Clock::time_point> lastCall;
    for (;;) {
        Clock::time_point now = Clock::now();
        {
            const std::lock_guard lock(mutex_);
            if (quit_ && !lastCall) {
                lastCall = now + std::chrono::seconds(1);
            }
        }
        if (lastCall && (waiting_.empty() || now >= *lastCall)) {
            return;
        }
        if (lastCall) {
            due = now + every;
        } else if (now >= due) {
            // The message a window manager sends: the time stamp field carries our sequence
            // number, which the answer gives back.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window_;
            event.type = protocols_;
            event.data.data32[0] = ping_;
            event.data.data32[1] = ++sequence;
            event.data.data32[2] = window_;
            xcb_send_event(connection_, 0, window_, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(connection_);
            waiting_[sequence] = Clock::now();
            ++figures_.sent;
            // Counting on from due instead of now keeps small delays from adding up. If due was 0
            // ms, every is 100 and now is 250, due becomes 100, which is past, so it moves to 350.
            due += every;
            if (due < now) {
                due = now + every;  // this thread was held up: no burst of pings to catch up
            }
        }
        // The cast cuts a rest of 0.4 ms down to 0; the 1 added below keeps poll from returning
        // just short of due. A negative timeout would block poll without end, hence the clamp.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
        pollfd fds[2] = {{xFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(wait.count(), 0)) + 1);
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
            now = Clock::now();
            // The top bit marks events that came through SendEvent, as these answers do, and must
            // be masked off before the type is compared.
            if ((raw->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(raw);
                const auto found = waiting_.find(answer->data.data32[1]);
                // Other client messages can reach the root window too, so type, ping atom, window
                // and a sequence number still waiting must all match. Erasing the entry keeps a
                // repeated answer from counting twice.
                if (answer->type == protocols_ && answer->data.data32[0] == ping_ &&
                    answer->data.data32[2] == window_ && found != waiting_.end()) {
                    figures_.answers.push_back(since(found->second, now));
                    waiting_.erase(found);
                }
            }
            std::free(raw);
        }
        if (xcb_connection_has_error(connection_) != 0) {
            return;  // the server went away: what waits counts as unanswered
        }
    }
}

}  // namespace quvo::e2e
