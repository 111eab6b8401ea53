// meter-sim: a simulated bench power meter on a pseudo-terminal (or a serial device), for running
// and testing the meter program without the hardware. See --help.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "frame_builder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quvo::sim::Reading;

constexpr const char* kUsage = R"(Usage: meter-sim [options]

A simulated meter. It opens a pseudo-terminal (or the serial device given with --device), prints
the device path for the meter program as the first line on standard output, and streams meter
frames (or replays a captured byte file) until it is interrupted. Command bytes the program sends
are reported on standard error, one line per burst: "received command 0x58 0x54".

Line:
  --device PATH     write to this serial device instead of a new pseudo-terminal
  --link PATH       make PATH a symbolic link to the pseudo-terminal; removed on exit
  --baud B          line rate in bit/s (default 2400): paces --replay; set on --device
  --parity P        none|odd|even|mark|space (default even); set on --device only (the
                    pseudo-terminal driver ignores parity)

Frames:
  --rate N          frames per second, fractions allowed (default 5)
  --volts V         voltage in V, 0 to 999.99 (default 5)
  --milliamps I     current in mA, negative for a reverse current, |I| up to 999.99 (default 100)
  --celsius T       temperature in degrees Celsius, -99.9 to 199.9 (default 25)
  --profile NAME    constant  the values above (default)
                    battery   a discharge from the values above: the voltage falls by 30%
                              over --period seconds, the current follows, the temperature
                              rises by 5 degrees; then it starts again
                    discharge a cell at a constant --milliamps from 4.2 V down to 2.8 V
                              over --period seconds (a drop at first, a long slope, the
                              knee at the end); then it stays at 2.8 V (--volts is not used)
                    walk      slow random walks around the values above
                    sweep     cycles through every voltage scale, current range, temperature
                              code and current sign (the values above are not used)
  --period S        battery, discharge: seconds of one discharge (default 600)
  --seed N          walk: seed of the random walk (default: from the clock)
  --count N         stop after N frames (default: run until interrupted)

Replay:
  --replay FILE     send the bytes of FILE instead of frames, at the line rate of --baud
                    (10 bits a byte)
  --fast            --replay: as fast as the line takes them
  --loop            --replay: start again at the end

  --hold            when the frames (--count) or the replay end, keep the line open and go on
                    reporting commands until interrupted; without it the simulator then exits

Cable pulled (pseudo-terminal only):
  --pull-every S    every S seconds, pull the cable: close the pseudo-terminal and remove the
                    --link; after --away seconds open a new one behind the same --link, print
                    its path as a new line on standard output and go on
  --away S          seconds the cable stays out (default 3)
  When standard input is a terminal, the key p pulls the cable too (it comes back after --away
  seconds, or at once on the next p).

  --help            this text

The simulator ends on SIGINT, SIGTERM or SIGHUP, removing the --link. While the program has the
port closed the pseudo-terminal stays open; frames that the line cannot take are dropped, as
from a meter.
)";

enum class Profile { Constant, Battery, Discharge, Walk, Sweep };

// The defaults here are repeated in the usage text, so the two must change together. ReadingSource
// keeps a reference to this object, which therefore has to stay alive and unchanged while frames
// are made.
struct Options {
    std::string device;
    std::string link;
    std::string replay;
    double rate = 5;
    double volts = 5;
    double milliamps = 100;
    double celsius = 25;
    Profile profile = Profile::Constant;
    double period = 600;
    // Empty means that no seed was given, which keeps 0 usable as a seed.
    std::optional<unsigned> seed;
    long long count = -1;
    long baud = 2400;
    std::string parity = "even";
    bool fast = false;
    bool loop = false;
    bool hold = false;
    double pullEvery = 0;  // 0: never
    double away = 3;
};

// The handler does nothing but set this flag, and the loops in run() test it. Ending through a
// normal return is what lets the link be removed and the keyboard settings be restored.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) {
    gStop = 1;
}

// Runs only while options are parsed, before a line is open, so exiting on the spot leaves nothing
// to clean up. Status 2 tells a usage error from a failure in run(), which gives 1.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "meter-sim: %s\nTry 'meter-sim --help'.\n", message.c_str());
    std::exit(2);
}

// Accepts the text only if strtod consumes all of it: "5V" stops at the V and is refused. "1e999"
// is refused through errno, and "nan" and "inf", which strtod does parse, through the isfinite
// test. The range checks in parseOptions can therefore rely on an ordinary number.
double parseReal(std::string_view option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value)) {
        usageError(std::string(option) + ": not a number: " + text);
    }
    return value;
}

// Same whole-text rule as parseReal, in base 10 only; a number too large for long long sets errno
// and is refused.
long long parseInteger(std::string_view option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0) {
        usageError(std::string(option) + ": not an integer: " + text);
    }
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Advances i past the value, so the loop does not take it for an option. The value is not
        // inspected here, which is what lets "--milliamps -100" through.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usageError(std::string(arg) + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--device") {
            o.device = value();
        } else if (arg == "--link") {
            o.link = value();
        } else if (arg == "--replay") {
            o.replay = value();
        } else if (arg == "--rate") {
            o.rate = parseReal(arg, value());
            if (o.rate <= 0) {
                usageError("--rate must be above 0");
            }
        } else if (arg == "--volts") {
            o.volts = parseReal(arg, value());
        } else if (arg == "--milliamps") {
            o.milliamps = parseReal(arg, value());
        } else if (arg == "--celsius") {
            o.celsius = parseReal(arg, value());
        } else if (arg == "--profile") {
            const std::string_view name = value();
            if (name == "constant") {
                o.profile = Profile::Constant;
            } else if (name == "battery") {
                o.profile = Profile::Battery;
            } else if (name == "discharge") {
                o.profile = Profile::Discharge;
            } else if (name == "walk") {
                o.profile = Profile::Walk;
            } else if (name == "sweep") {
                o.profile = Profile::Sweep;
            } else {
                usageError("unknown profile: " + std::string(name));
            }
        } else if (arg == "--period") {
            o.period = parseReal(arg, value());
            if (o.period <= 0) {
                usageError("--period must be above 0");
            }
        } else if (arg == "--seed") {
            // A negative seed wraps around to a large unsigned one and is still repeatable.
            o.seed = static_cast<unsigned>(parseInteger(arg, value()));
        } else if (arg == "--count") {
            o.count = parseInteger(arg, value());
            if (o.count < 0) {
                usageError("--count must not be negative");
            }
        } else if (arg == "--baud") {
            o.baud = static_cast<long>(parseInteger(arg, value()));
            if (o.baud <= 0) {
                usageError("--baud must be above 0");
            }
        } else if (arg == "--parity") {
            o.parity = value();
            if (o.parity != "none" && o.parity != "odd" && o.parity != "even" &&
                o.parity != "mark" && o.parity != "space") {
                usageError("unknown parity: " + o.parity);
            }
        } else if (arg == "--fast") {
            o.fast = true;
        } else if (arg == "--loop") {
            o.loop = true;
        } else if (arg == "--hold") {
            o.hold = true;
        } else if (arg == "--pull-every") {
            o.pullEvery = parseReal(arg, value());
            if (o.pullEvery <= 0) {
                usageError("--pull-every must be above 0");
            }
        } else if (arg == "--away") {
            o.away = parseReal(arg, value());
            if (o.away < 0) {
                usageError("--away must not be negative");
            }
        } else {
            usageError("unknown option: " + std::string(arg));
        }
    }
    // Conflicts between options are checked after the loop, so the order in which they were given
    // does not matter.
    if (!o.link.empty() && !o.device.empty()) {
        usageError("--link makes a link to a pseudo-terminal; it does not go with --device");
    }
    if (o.pullEvery > 0 && !o.device.empty()) {
        usageError("--pull-every pulls a pseudo-terminal; it does not go with --device");
    }
    return o;
}

// The values of the next frame.
class ReadingSource {
  public:
    // Members are initialised in the order they are declared below. The random device is asked for
    // a seed only when the user gave none.
    explicit ReadingSource(const Options& o)
        : o_(o),
          current_{o.volts, o.milliamps, o.celsius},
          random_(o.seed ? *o.seed : static_cast<unsigned>(std::random_device{}())) {}

    // Battery and discharge follow the seconds since the start, so they keep running down while
    // the cable is out. Walk and sweep advance by one step a call, so their pace depends on --rate
    // and they stand still while no frames are made.
    Reading next(double seconds) {
        switch (o_.profile) {
            case Profile::Constant:
                return current_;
            case Profile::Battery:
                return battery(seconds);
            case Profile::Discharge:
                return discharge(seconds);
            case Profile::Walk:
                return walk();
            case Profile::Sweep:
                return sweep();
        }
        return current_;
    }

  private:
    Reading battery(double seconds) const {
        // The remainder makes the discharge repeat. With a period of 600 s, second 900 has phase
        // 0.5: the drop is 0.075 plus about 0.0006, and 5 V reads about 4.622 V. Just before the
        // period ends the drop nears 0.3, giving 3.5 V, and then the phase returns to 0.
        const double phase = std::fmod(seconds, o_.period) / o_.period;
        // A flat middle and a knee at the end, like a cell running down.
        const double drop = 0.15 * phase + 0.15 * std::pow(phase, 8);
        Reading r;
        r.volts = o_.volts * (1 - drop);
        // Current shrinks by the same factor as the voltage, so their ratio stays constant, as
        // with a fixed resistor as the load.
        r.milliamps = o_.milliamps * (1 - drop);
        r.celsius = o_.celsius + 5 * phase;
        return r;
    }

    // A lithium cell's curve from full (4.2 V) to empty (2.8 V), at a constant current.
    Reading discharge(double seconds) const {
        // Unlike battery(), this does not wrap: p stays at 1 once the period is over, which holds
        // the cell at its empty voltage.
        const double p = std::clamp(seconds / o_.period, 0.0, 1.0);
        Reading r;
        // The three terms are the early drop, the long slope and the knee. At p = 0.5 the first
        // has taken nearly all of its 0.25 V, the slope 0.375 V and the knee only about 0.0001 V,
        // which leaves about 3.575 V. At p = 1 they add up to 1.4 V, from 4.2 down to 2.8. Change
        // one weight and the others must make up for it to end there.
        r.volts = 4.2 - 0.25 * (1 - std::exp(-p / 0.04)) - 0.75 * p - 0.4 * std::pow(p, 12);
        r.volts = std::max(r.volts, 2.8);
        r.milliamps = o_.milliamps;
        r.celsius = o_.celsius + 3 * p;
        return r;
    }

    // Each value drifts by a little noise and is drawn gently back to where it started.
    Reading walk() {
        std::normal_distribution<double> noise(0.0, 1.0);
        auto step = [&](double& x, double home, double spread) {
            // Each call closes 2% of the gap to the starting value and adds noise. With a start of
            // 5 V and x at 5.1 V the pull is -0.002 V, against noise with a standard deviation of
            // 0.01 V.
            x += 0.02 * (home - x) + spread * noise(random_);
        };
        // The floor of 0.01 keeps the spread above zero for a starting value of 0, which would
        // otherwise never move.
        step(current_.volts, o_.volts, 0.002 * std::max(std::fabs(o_.volts), 0.01));
        step(current_.milliamps, o_.milliamps, 0.003 * std::max(std::fabs(o_.milliamps), 0.01));
        step(current_.celsius, o_.celsius, 0.05);
        // The limited values are stored, not just returned, so the walk goes on from the edge of
        // the range instead of wandering outside it. These limits match what a frame can carry.
        current_.volts = std::clamp(current_.volts, 0.0, 999.99);
        current_.milliamps = std::clamp(current_.milliamps, -999.99, 999.99);
        current_.celsius = std::clamp(current_.celsius, -99.9, 199.9);
        return current_;
    }

    // 3 voltage scales x 3 current ranges, then the current sign, then the temperature codes.
    Reading sweep() {
        // Each voltage and current needs a different scale in buildFrame, and the temperatures
        // give one plain, one negative and one above 100 degrees, so that each code byte comes up.
        static constexpr double kVolts[] = {5.1234, 51.234, 512.34};
        static constexpr double kMilliamps[] = {1.2345, 12.345, 123.45};
        static constexpr double kCelsius[] = {25.3, -12.5, 123.4};
        // The index is read like a number with mixed digits: voltage changes on each frame,
        // current every 3, sign every 9 and temperature every 18, so the cycle repeats after 54
        // frames. Frame 31 has indexes 1, 1, negative and 1: 51.234 V, -12.345 mA, -12.5 degrees.
        const long long k = sweepIndex_++;
        Reading r;
        r.volts = kVolts[k % 3];
        r.milliamps = kMilliamps[(k / 3) % 3] * ((k / 9) % 2 == 1 ? -1 : 1);
        r.celsius = kCelsius[(k / 18) % 3];
        return r;
    }

    const Options& o_;
    // Starts at the values from the options; walk() alone changes it, while the constant profile
    // returns it as it is.
    Reading current_;
    std::mt19937 random_;
    long long sweepIndex_ = 0;
};

// B0 serves as "no such rate", because termios itself takes B0 as a request to hang up; makeRaw
// must stop on it before setting a speed. Only --device comes through here, so on a
// pseudo-terminal --baud may be any positive number.
speed_t speedFor(long baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

// With a null line only raw mode is set, as for a pseudo-terminal; otherwise rate, parity and stop
// bits are applied as well. The current settings are read first and then modified, so fields not
// touched here keep their values.
bool makeRaw(int fd, const Options* line) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works, and
    // CREAD turns the receiver on, without which no commands would arrive.
    tio.c_cflag |= CLOCAL | CREAD;
    if (line != nullptr) {
        const speed_t speed = speedFor(line->baud);
        if (speed == B0) {
            std::fprintf(stderr, "meter-sim: --baud %ld is not a rate this device takes\n",
                         line->baud);
            return false;
        }
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        // A device keeps settings from earlier use, so the parity, stop bit and flow control flags
        // are cleared before the wanted ones are added. This leaves one stop bit and no hardware
        // flow control.
        tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        if (line->parity != "none") {
            tio.c_cflag |= PARENB;
        }
        // With CMSPAR the parity bit is constant, and PARODD selects its value: set for mark (1),
        // clear for space (0). Without CMSPAR, PARODD means odd parity.
        if (line->parity == "odd" || line->parity == "mark") {
            tio.c_cflag |= PARODD;
        }
        if (line->parity == "mark" || line->parity == "space") {
            tio.c_cflag |= CMSPAR;
        }
    }
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The line the simulator writes to. A pseudo-terminal keeps its slave open too: the line
// settings then survive the program closing and reopening it, and the master never reads EIO.
struct Line {
    int fd = -1;
    int slaveFd = -1;
    std::string path;
    std::string link;
};

// On failure the line may be partly filled, with descriptors open but no link, so the caller must
// still pass it to closeLine. Both run() and the reconnect path do so.
bool openLine(const Options& o, Line& line) {
    if (!o.device.empty()) {
        // O_NOCTTY keeps the device from becoming the simulator's controlling terminal. O_NONBLOCK
        // keeps open from waiting for a carrier and writes from stalling the main loop.
        line.fd = open(o.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (line.fd < 0) {
            std::fprintf(stderr, "meter-sim: cannot open %s: %s\n", o.device.c_str(),
                         std::strerror(errno));
            return false;
        }
        line.path = o.device;
        return makeRaw(line.fd, &o);
    }
    char name[256] = {};
    if (openpty(&line.fd, &line.slaveFd, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "meter-sim: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
        return false;
    }
    line.path = name;
    if (!makeRaw(line.slaveFd, nullptr)) {
        std::fprintf(stderr, "meter-sim: cannot set %s to raw mode\n", name);
        return false;
    }
    // openpty does not make the master non-blocking, so that is added here. Without it a full
    // buffer would block the frame loop, and readCommands would hang once it had read everything.
    fcntl(line.fd, F_SETFL, fcntl(line.fd, F_GETFL) | O_NONBLOCK);
    if (!o.link.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so a dangling one left by an earlier run is found and
        // replaced. Anything other than a symbolic link is left alone and ends the attempt.
        if (lstat(o.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "meter-sim: %s exists and is not a symbolic link\n",
                             o.link.c_str());
                return false;
            }
            unlink(o.link.c_str());
        }
        if (symlink(name, o.link.c_str()) != 0) {
            std::fprintf(stderr, "meter-sim: cannot make the link %s: %s\n", o.link.c_str(),
                         std::strerror(errno));
            return false;
        }
        // Recorded only once the link exists, so closeLine never removes a path that this line did
        // not create.
        line.link = o.link;
    }
    return true;
}

// Removes the name before closing the descriptors, so the link does not outlive the terminal it
// points to. The reset to -1 and empty strings makes a second call do nothing, which run() relies
// on when it ends while the cable is out.
void closeLine(Line& line) {
    if (!line.link.empty()) {
        unlink(line.link.c_str());
    }
    if (line.fd >= 0) {
        close(line.fd);
    }
    if (line.slaveFd >= 0) {
        close(line.slaveFd);
    }
    line = Line{};
}

// Keys one at a time and without echo while the simulator runs; Ctrl+C still interrupts.
class KeyboardMode {
  public:
    KeyboardMode() {
        if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved_) != 0) {
            return;
        }
        termios keys = saved_;
        // Only line buffering and echo are turned off. ISIG stays as it was, so Ctrl+C still
        // raises SIGINT and the loop can end normally, which runs the destructor.
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
    ~KeyboardMode() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }
    KeyboardMode(const KeyboardMode&) = delete;
    KeyboardMode& operator=(const KeyboardMode&) = delete;
    // The descriptor to watch for keys; -1 when standard input is not a terminal.
    int fd() const { return active_ ? STDIN_FILENO : -1; }

  private:
    termios saved_{};
    bool active_ = false;
};

// Whether the key p was pressed since the last call.
bool pullKeyPressed(int fd) {
    // Call this only after poll has reported input, since standard input is left blocking. One
    // read takes up to 16 keys: several p in it count as one press, and other keys are discarded.
    char keys[16];
    const ssize_t n = read(fd, keys, sizeof keys);
    return n > 0 && std::find(keys, keys + n, 'p') != keys + n;
}

// Reports what the program sent. EIO means no one has the far side open: nothing to read.
void readCommands(int fd) {
    unsigned char buffer[256];
    // Reads until nothing is left, which needs a non-blocking descriptor. Each read gives one
    // output line, so a burst of more than 256 bytes is spread over several.
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        std::string text = "received command";
        for (ssize_t i = 0; i < n; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " 0x%02X", buffer[i]);
            text += hex;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

// Writes what the line takes now; the count written, or -1 when the line is gone.
ssize_t writeSome(int fd, const unsigned char* data, std::size_t size) {
    const ssize_t n = write(fd, data, size);
    if (n >= 0) {
        return n;
    }
    return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

int run(const Options& o) {
    Line line;
    if (!openLine(o, line)) {
        closeLine(line);
        return 1;
    }
    // The flush matters when output goes to a pipe, where stdout is fully buffered: a script
    // waiting for the path would otherwise see nothing.
    std::printf("%s\n", line.path.c_str());
    std::fflush(stdout);

    std::vector<unsigned char> replay;
    if (!o.replay.empty()) {
        std::ifstream file(o.replay, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "meter-sim: cannot read %s\n", o.replay.c_str());
            closeLine(line);
            return 1;
        }
        replay.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "meter-sim: replaying %zu bytes of %s on %s\n", replay.size(),
                     o.replay.c_str(), line.path.c_str());
    } else {
        std::fprintf(stderr, "meter-sim: %g frames/s on %s\n", o.rate, line.path.c_str());
    }

    ReadingSource source(o);
    const auto started = Clock::now();
    const KeyboardMode keyboard;
    const bool canPull = o.device.empty();
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    // The largest time point stands for "never": no clock reading reaches it, and the loop tests
    // for it before working out a wait.
    const auto nextPull = [&](Clock::time_point from) {
        return o.pullEvery > 0 ? from + seconds(o.pullEvery) : Clock::time_point::max();
    };
    auto pullAt = nextPull(started);
    bool away = false;
    Clock::time_point returnAt{};
    // The cable is pulled: the far side of the program's port goes away, and so does its name.
    const auto pull = [&] {
        // Copied first because closeLine clears the path that the message below still needs.
        const std::string was = line.path;
        closeLine(line);
        away = true;
        returnAt = Clock::now() + seconds(o.away);
        std::fprintf(stderr, "meter-sim: cable pulled: %s closed%s; back in %g s\n", was.c_str(),
                     o.link.empty() ? "" : ", link removed", o.away);
    };
    // Plugged in again: a new pseudo-terminal, behind the same link.
    const auto plugBack = [&] {
        if (!openLine(o, line)) {
            return false;
        }
        away = false;
        // The interval counts from the return, not from the last pull. With --pull-every 10 and
        // --away 3, the cable goes at 10 s, is back at 13 s and goes again at 23 s.
        pullAt = nextPull(Clock::now());
        std::printf("%s\n", line.path.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "meter-sim: cable back: %s%s%s\n", line.path.c_str(),
                     o.link.empty() ? "" : " behind ", o.link.c_str());
        return true;
    };
    // A key p pulls the cable, or brings it back at once.
    const auto keyPressed = [&] {
        if (!pullKeyPressed(keyboard.fd())) {
            return true;
        }
        if (!canPull) {
            std::fprintf(stderr, "meter-sim: a --device cannot be pulled\n");
            return true;
        }
        if (!away) {
            pull();
            return true;
        }
        return plugBack();
    };
    const auto frameInterval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / o.rate));
    // The first frame is due at once rather than one interval after the start.
    auto nextFrame = started;
    long long framesSent = 0;
    std::size_t replaySent = 0;
    auto replayStarted = started;
    const bool replaying = !o.replay.empty();
    bool finished = false;
    int status = 0;

    // Each pass handles the cable, sends what is due and then sleeps in poll until the next
    // deadline or until input arrives. A signal interrupts poll, so the flag is seen without
    // waiting for the timeout.
    while (gStop == 0) {
        // The pull is tested before the return, so with --away 0 the cable goes out and comes back
        // within one pass.
        if (!away && Clock::now() >= pullAt) {
            pull();
        }
        if (away && Clock::now() >= returnAt && !plugBack()) {
            status = 1;
            break;
        }
        if (away) {
            // Rounded up to whole milliseconds: rounding down would give a timeout of 0 in the
            // last fraction and make the loop spin.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(returnAt - Clock::now()).count();
            // poll ignores an entry whose descriptor is -1, so without a keyboard this is a plain
            // timer.
            pollfd keys{keyboard.fd(), POLLIN, 0};
            if (poll(&keys, 1, static_cast<int>(std::max<long long>(left, 0))) > 0 &&
                (keys.revents & POLLIN) != 0 && !keyPressed()) {
                status = 1;
                break;
            }
            // The line has no descriptor while the cable is out, so the sending and reading below
            // must be skipped.
            continue;
        }
        const auto now = Clock::now();
        int waitMs = 1000;
        if (!finished && !replaying) {
            if (now >= nextFrame) {
                const double seconds = std::chrono::duration<double>(now - started).count();
                const quvo::sim::Frame frame = quvo::sim::buildFrame(source.next(seconds));
                // A meter does not wait: a frame the line cannot take whole is dropped.
                if (writeSome(line.fd, frame.data(), frame.size()) < 0) {
                    std::fprintf(stderr, "meter-sim: %s is gone: %s\n", line.path.c_str(),
                                 std::strerror(errno));
                    status = 1;
                    break;
                }
                ++framesSent;
                // Counted from the planned time, not from now, so small delays do not add up: at 5
                // frames/s a frame due at 200 ms but sent at 203 ms is still followed by one at
                // 400 ms.
                nextFrame += frameInterval;
                if (nextFrame < now) {
                    nextFrame = now + frameInterval;  // suspended or starved: do not burst
                }
                // Frames that the line did not take count too, so --count ends the run even if the
                // program never reads.
                finished = o.count >= 0 && framesSent >= o.count;
            }
            waitMs = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(nextFrame - Clock::now()).count());
        } else if (!finished) {
            std::size_t due = replay.size();
            if (!o.fast) {
                const double seconds = std::chrono::duration<double>(now - replayStarted).count();
                // Works out the total that should have been sent by now, so uneven wake-ups
                // correct themselves. At 2400 baud the pace is 240 bytes/s, which makes 120 bytes
                // due after half a second.
                due =
                    std::min(replay.size(),
                             static_cast<std::size_t>(seconds * static_cast<double>(o.baud) / 10));
            }
            if (due > replaySent) {
                const ssize_t n = writeSome(line.fd, replay.data() + replaySent, due - replaySent);
                if (n < 0) {
                    std::fprintf(stderr, "meter-sim: %s is gone: %s\n", line.path.c_str(),
                                 std::strerror(errno));
                    status = 1;
                    break;
                }
                replaySent += static_cast<std::size_t>(n);
            }
            if (replaySent >= replay.size()) {
                // An empty file has nothing to repeat and ends the replay even with --loop.
                // Otherwise the position and the start time are reset together, because the amount
                // due is measured from that start.
                if (o.loop && !replay.empty()) {
                    replaySent = 0;
                    replayStarted = Clock::now();
                } else {
                    finished = true;
                }
            }
            // Short enough for a steady trickle: at 2400 baud about 1.2 bytes fall due in 5 ms.
            waitMs = 5;
        }
        if (finished && !o.hold) {
            break;
        }

        if (pullAt != Clock::time_point::max()) {
            const auto toPull =
                std::chrono::ceil<std::chrono::milliseconds>(pullAt - Clock::now()).count();
            waitMs = static_cast<int>(std::clamp<long long>(toPull, 0, waitMs));
        }
        pollfd watch[2] = {{line.fd, POLLIN, 0}, {keyboard.fd(), POLLIN, 0}};
        // A frame that is already overdue gives a negative wait, which poll would take as "no
        // timeout", so it is raised to 0.
        const int ready = poll(watch, 2, std::max(waitMs, 0));
        if (ready > 0) {
            if ((watch[1].revents & POLLIN) != 0 && !keyPressed()) {
                status = 1;
                break;
            }
            // The key may just have pulled the cable. The events in watch[0] then belong to a
            // closed descriptor and must not be used.
            if (away) {
                continue;
            }
            if ((watch[0].revents & POLLIN) != 0) {
                readCommands(line.fd);
            } else if ((watch[0].revents & (POLLHUP | POLLERR)) != 0) {
                // No far side to read from: wait for the next deadline without spinning.
                poll(nullptr, 0, std::max(waitMs, 1));
            }
        }
    }

    // Let the last frames reach the program before the line closes: a pseudo-terminal drops
    // what its reader has not taken when the simulator's side goes away.
    if (status == 0 && line.slaveFd >= 0) {
        // TIOCINQ on the slave gives the bytes the program has not read yet, checked about every
        // 10 ms. A program that does not read delays the exit by a second at most, and a stop
        // signal skips the wait. With the cable out both descriptors are -1 and neither branch
        // runs.
        const auto giveUp = Clock::now() + std::chrono::seconds(1);
        int unread = 0;
        while (gStop == 0 && Clock::now() < giveUp && ioctl(line.slaveFd, TIOCINQ, &unread) == 0 &&
               unread > 0) {
            poll(nullptr, 0, 10);
        }
    } else if (status == 0 && line.fd >= 0) {
        // A real device has no such queue to inspect; tcdrain waits until the driver has sent the
        // output.
        tcdrain(line.fd);
    }
    closeLine(line);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    struct sigaction action {};
    // No SA_RESTART flag is set, so system calls that wait return early on a signal and the loops
    // get to test gStop.
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // If the reader of standard output or error goes away, for example a script that takes only
    // the first line, a later message fails quietly instead of killing the simulator before it
    // removes its link.
    std::signal(SIGPIPE, SIG_IGN);

    return run(options);
}
