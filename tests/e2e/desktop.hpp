#pragma once
// A private X desktop for one test: its own Xvfb display with openbox managing the windows, the
// command-line tools that look at it and drive it with real input events, and screenshots.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace quvo::e2e {

// How long a condition may take to come true. Generous: cases run in parallel, each with its own
// X server, on machines of any speed.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(15);

// Polls the condition every 50 ms until it holds (true) or the time is up (false).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kPatience);

// The external tools the suite drives the desktop with, each with the Debian package that has it;
// returns "tool (package)" for every tool that is not on the PATH.
QStringList missingTools();

struct ToolResult {
    bool ran = false;  // started and ended by itself within its time limit
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts a child process that dies with the test process, so a killed test leaves no X server
// behind. The environment is the one given, nothing else.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment);

// Sends SIGTERM, then SIGKILL if the process is still there after a while.
void endChild(QProcess& process);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const Rgb&) const = default;
};

// For failure messages.
std::ostream& operator<<(std::ostream& out, const Rect& r);
std::ostream& operator<<(std::ostream& out, const Rgb& c);
std::ostream& operator<<(std::ostream& out, const std::optional<Rect>& r);
std::ostream& operator<<(std::ostream& out, const std::optional<Rgb>& c);

class Desktop {
  public:
    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 1024;

    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts Xvfb on a free display and openbox on it, and waits until openbox manages the
    // screen. Logs of both go to logFolder. On failure, error() says what went wrong.
    bool start(const QString& logFolder);
    void stop();
    const QString& error() const { return error_; }

    QString display() const { return display_; }
    // The environment of a program that runs on this desktop: the test's own, with DISPLAY set
    // to this display and the Qt platform forced to X11.
    QProcessEnvironment environment() const;

    // Runs an X tool on this desktop to its end.
    ToolResult run(const QString& tool, const QStringList& arguments) const;

    // The whole screen as it is now; a null image when the capture failed.
    QImage captureScreen() const;

  private:
    bool startOnce(const QString& logFolder);

    QString display_;
    QString error_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> windowManager_;
};

// One top-level window on the desktop, driven with XTest input through xdotool. Positions are in
// the window's client area, as the controls' places are given.
class Window {
  public:
    Window(const Desktop& desktop, QString id) : desktop_(desktop), id_(std::move(id)) {}

    const QString& id() const { return id_; }

    // The client area on the screen; nothing when the window is gone.
    std::optional<Rect> client() const;
    // The frame the window manager puts around the client; nothing until it has set it.
    std::optional<FrameExtents> frameExtents() const;
    // Client and frame together: the window's outer rectangle on the screen.
    std::optional<Rect> outer() const;
    // A text property of the window (WM_NAME, _NET_WM_NAME); nothing when it is not set.
    std::optional<QString> textProperty(const QString& name) const;

    bool click(int x, int y, int button = 1) const;
    bool typeText(const QString& text) const;
    // Key names as xdotool knows them: "Escape", "ctrl+a".
    bool pressKey(const QString& keys) const;

    // The client area as it is on the screen now; a null image when the capture failed.
    QImage capture() const;
    // One pixel of the client area; nothing when the capture failed.
    std::optional<Rgb> pixel(int x, int y) const;

  private:
    const Desktop& desktop_;
    QString id_;
};

// Reads an image in X Window Dump format (what xwd writes) with 24 or 32 bits a pixel.
QImage imageFromXwd(const QByteArray& dump);

}  // namespace quvo::e2e
