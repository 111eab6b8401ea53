/*
 * Brings up an X server with a window manager for a test, then looks at and drives its windows by
 * running command-line tools and parsing what they print. A successful start() comes first: it
 * fills display_, which environment() passes to the child processes that run() starts. Window
 * holds just a reference to its Desktop and a window id, so each query asks the server afresh and
 * the Desktop has to outlive the Window. Screenshots go through run() as well and end in
 * imageFromXwd, which turns the dump into a QImage. Failures come back as false, an empty optional
 * or a null image.
 */
#include "desktop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <bit>
#include <csignal>
#include <thread>

namespace quvo::e2e {

namespace {

constexpr int kToolTimeoutMs = 10000;

// Returns the pattern's first capture group as a number, so the pattern needs one. No match and
// digits too large for an int both give nothing.
std::optional<int> capturedInt(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Reads the display number that Xvfb writes to its -displayfd pipe, up to the newline.
std::optional<QString> readDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    // One deadline covers the whole read, so a number that arrives in pieces does not extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    QByteArray text;
    while (!text.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check, which decides whether
        // to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;  // the server ended without naming a display
        }
        text.append(buffer, n);
    }
    return QString::fromLatin1(text.left(text.indexOf('\n')).trimmed());
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << " at " << r.x << "," << r.y;
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "RGB(" << c.red << "," << c.green << "," << c.blue << ")";
}

std::ostream& operator<<(std::ostream& out, const std::optional<Rect>& r) {
    return r ? out << *r : out << "(no window)";
}

std::ostream& operator<<(std::ostream& out, const std::optional<Rgb>& c) {
    return c ? out << *c : out << "(no picture)";
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep. A slow condition is not cut short and can overrun the timeout.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

QStringList missingTools() {
    const std::pair<const char*, const char*> tools[] = {
        {"Xvfb", "xvfb"},       {"openbox", "openbox"},    {"xdotool", "xdotool"},
        {"xprop", "x11-utils"}, {"xwininfo", "x11-utils"}, {"xwd", "x11-apps"}};
    QStringList missing;
    for (const auto& [tool, package] : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            missing << QStringLiteral("%1 (Debian package %2)")
                           .arg(QString::fromLatin1(tool), QString::fromLatin1(package));
        }
    }
    return missing;
}

// Reports nothing itself: the caller reads the outcome from the process's state and error. The
// modifier runs in the child between fork and exec, and the death signal it sets stays in force
// across the exec.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
    process.waitForStarted(kToolTimeoutMs);
}

// Waits up to 3 seconds after each signal, so a stubborn child costs about 6 seconds at most. A
// process that has already ended is left as it is.
void endChild(QProcess& process) {
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

Desktop::Desktop() = default;

Desktop::~Desktop() {
    stop();
}

bool Desktop::start(const QString& logFolder) {
    // A display that Xvfb named free can be taken between its choice and the window manager's
    // connection (another server on the machine, seen on shared hosts): a fresh server then.
    for (int attempt = 1;; ++attempt) {
        if (startOnce(logFolder)) {
            return true;
        }
        // Clears away whatever the failed attempt left running, before the next attempt and also
        // before the final false. stop() leaves error_ alone, so the caller can still read why the
        // last attempt failed.
        stop();
        if (attempt == 3) {
            return false;
        }
    }
}

// One attempt, in a fixed order: server, display number, window manager, proof that it manages the
// screen. On false the processes may still be running, and start() ends them.
bool Desktop::startOnce(const QString& logFolder) {
    QDir().mkpath(logFolder);

    // Xvfb picks a free display itself and names it on the pipe: parallel cases never collide.
    int pipeFds[2];
    // Close-on-exec keeps both ends out of other programs the test process starts. A stray copy of
    // the write end would hold the pipe open after the server's death.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("pipe2 failed");
        return false;
    }
    const int readEnd = pipeFds[0];
    const int writeEnd = pipeFds[1];
    server_ = std::make_unique<QProcess>();
    server_->setProcessChannelMode(QProcess::MergedChannels);
    server_->setStandardOutputFile(logFolder + QStringLiteral("/xvfb.log"));
    server_->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Runs in the child alone, so clearing the flag lets Xvfb inherit the write end while the test
    // process's own descriptor keeps it.
    server_->setChildProcessModifier([writeEnd] {
        ::fcntl(writeEnd, F_SETFD, 0);  // this end is the server's -displayfd
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    server_->start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QString::number(writeEnd), QStringLiteral("-screen"),
         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // The child has its own copy of the write end by now, so ours is closed before the read. If it
    // stayed open, the pipe would not report end of file when Xvfb dies early, and the failure
    // would take the full 20 seconds to show.
    const bool started = server_->waitForStarted(kToolTimeoutMs);
    ::close(writeEnd);
    const std::optional<QString> number =
        started ? readDisplayNumber(readEnd, std::chrono::seconds(20)) : std::nullopt;
    ::close(readEnd);
    if (!number) {
        error_ =
            QStringLiteral("Xvfb did not start (see xvfb.log): %1").arg(server_->errorString());
        return false;
    }
    // Display number 99 becomes ":99". This has to be set before environment() is called below, as
    // that copies it into DISPLAY.
    display_ = QLatin1Char(':') + *number;

    // openbox with its packaged configuration only: the user's own cannot change the frames.
    QProcessEnvironment wmEnvironment = environment();
    const QString xdg = logFolder + QStringLiteral("/openbox-home");
    QDir().mkpath(xdg);
    wmEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), xdg);
    wmEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), xdg);
    wmEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->setProcessChannelMode(QProcess::MergedChannels);
    windowManager_->setStandardOutputFile(logFolder + QStringLiteral("/openbox.log"));
    startChild(*windowManager_, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")},
               wmEnvironment);
    // Ends early when openbox exits, instead of polling until the timeout. A true result therefore
    // has two meanings, and the state check after the wait tells them apart.
    const bool managing = waitFor([this] {
        if (windowManager_->state() != QProcess::Running) {
            return true;  // reported below
        }
        const ToolResult r =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        // The exit code alone is not enough: xprop can end normally while the property is not set,
        // so the printed window id is what counts.
        return r.ran && r.exitCode == 0 && r.out.contains("window id #");
    });
    if (!managing || windowManager_->state() != QProcess::Running) {
        error_ =
            QStringLiteral("openbox did not take over display %1 (see openbox.log)").arg(display_);
        return false;
    }
    return true;
}

// The window manager goes first, while its display still exists. Resetting the pointers makes a
// second call do nothing, which the destructor relies on after an explicit stop() or a failed
// start().
void Desktop::stop() {
    if (windowManager_) {
        endChild(*windowManager_);
        windowManager_.reset();
    }
    if (server_) {
        endChild(*server_);
        server_.reset();
    }
}

QProcessEnvironment Desktop::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    // ctest runs the unit tests offscreen; the program under test must show a real window.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Keeps toolkits that prefer Wayland from opening their windows in the user's own session.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // A session bus that is not there, and says so at once. Without an address, libdbus forks to
    // launch a bus when the window's accessibility bridge asks for one, and the fork of a
    // sanitized program with several threads can hang before it runs anything: the window's
    // thread then waits for that bus for good.
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))) {
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/quvo-test-session-bus"));
    }
    return env;
}

// Blocks until the tool ends. A tool that cannot start or exceeds the time limit gives the default
// result: ran false, exitCode -1 and no output, even if it had printed something.
ToolResult Desktop::run(const QString& tool, const QStringList& arguments) const {
    QProcess process;
    startChild(process, tool, arguments, environment());
    ToolResult result;
    if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
        return result;
    }
    if (!process.waitForFinished(kToolTimeoutMs)) {
        endChild(process);
        return result;
    }
    // A tool that crashed counts as not run, though its output is still handed back. Callers test
    // ran before they look at exitCode.
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    // The two streams are kept apart, so a warning cannot end up among the image bytes that xwd
    // writes to standard output.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QImage Desktop::captureScreen() const {
    const ToolResult r =
        run(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-silent")});
    return r.ran && r.exitCode == 0 ? imageFromXwd(r.out) : QImage();
}

std::optional<Rect> Window::client() const {
    const ToolResult r = desktop_.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id_});
    if (!r.ran || r.exitCode != 0) {
        return std::nullopt;
    }
    const QString text = QString::fromLocal8Bit(r.out);
    // The position may be negative, for a window partly off the screen, so the pattern accepts a
    // minus sign.
    const auto x = capturedInt(text, QStringLiteral("Absolute upper-left X:\\s*(-?\\d+)"));
    const auto y = capturedInt(text, QStringLiteral("Absolute upper-left Y:\\s*(-?\\d+)"));
    // Tied to the start of a line, so the same word further along another line does not match.
    const auto w = capturedInt(text, QStringLiteral("\\n\\s*Width:\\s*(\\d+)"));
    const auto h = capturedInt(text, QStringLiteral("\\n\\s*Height:\\s*(\\d+)"));
    if (!x || !y || !w || !h) {
        return std::nullopt;
    }
    return Rect{*x, *y, *w, *h};
}

std::optional<FrameExtents> Window::frameExtents() const {
    const ToolResult r =
        desktop_.run(QStringLiteral("xprop"),
                     {QStringLiteral("-id"), id_, QStringLiteral("_NET_FRAME_EXTENTS")});
    // The property lists left, right, top, bottom, the order of FrameExtents' fields: "= 1, 1, 20,
    // 5" is a title bar of 20 above and a border of 5 below.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(QString::fromLocal8Bit(r.out));
    if (!r.ran || r.exitCode != 0 || !m.hasMatch()) {
        return std::nullopt;
    }
    return FrameExtents{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                        m.captured(4).toInt()};
}

std::optional<Rect> Window::outer() const {
    const std::optional<FrameExtents> frame = frameExtents();
    const std::optional<Rect> inner = client();
    if (!frame || !inner) {
        return std::nullopt;
    }
    // The origin moves out by the left and top borders, and the size grows by both sides. A
    // 640x480 client at 101,120 with borders 1, 1, 20, 5 gives 642x505 at 100,100.
    return Rect{inner->x - frame->left, inner->y - frame->top,
                inner->width + frame->left + frame->right,
                inner->height + frame->top + frame->bottom};
}

std::optional<QString> Window::textProperty(const QString& name) const {
    const ToolResult r = desktop_.run(QStringLiteral("xprop"), {QStringLiteral("-id"), id_, name});
    const QString text = QString::fromUtf8(r.out).trimmed();
    const qsizetype open = text.indexOf(QLatin1String(" = \""));
    if (!r.ran || r.exitCode != 0 || open < 0 || !text.endsWith(QLatin1Char('"'))) {
        return std::nullopt;
    }
    // Skips the four characters of the separator and drops the closing quote. For WM_NAME(STRING)
    // = "abc", open is 15 and the text has 23 characters, so this takes 3 from position 19.
    // Escapes that xprop prints are left in.
    return text.mid(open + 4, text.size() - open - 5);
}

// True means that xdotool sent the input, not that the program has handled it, so a test waits for
// the visible effect. Move and click share one xdotool run.
bool Window::click(int x, int y, int button) const {
    // --window moves relative to the client window's own origin, the frame left out.
    const ToolResult r = desktop_.run(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), id_, QString::number(x),
         QString::number(y), QStringLiteral("click"), QString::number(button)});
    return r.ran && r.exitCode == 0;
}

// No window id is passed, so the keys go to whichever window has the keyboard focus. The test has
// to give this window the focus first, for example by a click; pressKey works the same way.
bool Window::typeText(const QString& text) const {
    const ToolResult r = desktop_.run(
        QStringLiteral("xdotool"),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    return r.ran && r.exitCode == 0;
}

bool Window::pressKey(const QString& keys) const {
    const ToolResult r = desktop_.run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    return r.ran && r.exitCode == 0;
}

QImage Window::capture() const {
    const ToolResult r = desktop_.run(QStringLiteral("xwd"),
                                      {QStringLiteral("-id"), id_, QStringLiteral("-silent")});
    return r.ran && r.exitCode == 0 ? imageFromXwd(r.out) : QImage();
}

// Each call captures the whole window again, so two calls may see different moments. Coordinates
// outside the picture give nothing.
std::optional<Rgb> Window::pixel(int x, int y) const {
    const QImage image = capture();
    if (image.isNull() || !image.rect().contains(x, y)) {
        return std::nullopt;
    }
    const QRgb p = image.pixel(x, y);
    return Rgb{qRed(p), qGreen(p), qBlue(p)};
}

// Returns a null image for a dump that is too short or has a layout it does not handle.
QImage imageFromXwd(const QByteArray& dump) {
    // The header is 25 big-endian 32-bit words, then the window name, then the colour map.
    constexpr int kWords = 25;
    if (dump.size() < kWords * 4) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(dump.constData());
    // Builds the number byte by byte, so the result does not depend on the host's byte order. The
    // bytes are widened to unsigned first, because a high byte shifted by 24 would not fit a
    // signed int.
    auto word = [bytes](int i) {
        const unsigned char* b = bytes + 4 * i;
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    };
    const std::uint32_t headerSize = word(0), format = word(2), width = word(4), height = word(5),
                        byteOrder = word(7), bitsPerPixel = word(11), bytesPerLine = word(12),
                        redMask = word(14), greenMask = word(15), blueMask = word(16),
                        colours = word(19);
    constexpr std::uint32_t kZPixmap = 2;
    // headerSize already includes the window name, so just the colour map is added, 12 bytes an
    // entry. With a header of 105 and 256 colours the pixels start at 105 + 3072 = 3177.
    const qsizetype dataStart = qsizetype(headerSize) + qsizetype(colours) * 12;
    // A zero mask has to be turned away here: channel() below would shift by 32 and divide by
    // zero. The size test uses qsizetype, so the 32-bit header values are not multiplied in 32
    // bits.
    if (format != kZPixmap || (bitsPerPixel != 24 && bitsPerPixel != 32) || redMask == 0 ||
        greenMask == 0 || blueMask == 0 ||
        dump.size() < dataStart + qsizetype(bytesPerLine) * qsizetype(height)) {
        return {};
    }
    // Moves the masked bits down to bit 0 and scales them to 0..255. Mask 0x00ff00 on 0x123456
    // gives 0x34, which stays 52; a ten-bit channel at 512 gives 512 * 255 / 1023 = 127.
    auto channel = [](std::uint32_t value, std::uint32_t mask) {
        const std::uint32_t bits = (value & mask) >> std::countr_zero(mask);
        const std::uint32_t max = mask >> std::countr_zero(mask);
        return static_cast<int>(bits * 255 / max);
    };
    const int pixelBytes = static_cast<int>(bitsPerPixel / 8);
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are bytesPerLine apart, which can be more than width times pixelBytes when they are
        // padded.
        const unsigned char* line = bytes + dataStart + qsizetype(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = line + qsizetype(x) * pixelBytes;
            std::uint32_t value = 0;
            for (int i = 0; i < pixelBytes; ++i) {
                // Byte order 0 puts the lowest byte first: 56 34 12 in hex becomes 0x123456 with
                // shifts 0, 8 and 16. Otherwise the shifts run 16, 8, 0 and the same value is
                // stored as 12 34 56.
                const int shift = byteOrder == 0 ? 8 * i : 8 * (pixelBytes - 1 - i);
                value |= std::uint32_t{p[i]} << shift;
            }
            image.setPixel(
                static_cast<int>(x), static_cast<int>(y),
                qRgb(channel(value, redMask), channel(value, greenMask), channel(value, blueMask)));
        }
    }
    return image;
}

}  // namespace quvo::e2e
