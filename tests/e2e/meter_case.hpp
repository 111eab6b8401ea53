#pragma once
// One end-to-end case: a copy of the program in a fresh folder (its settings and logs land
// there), on a desktop of its own, with a pseudo-terminal for the meter. On failure the case
// leaves a screenshot and the program's files in the output folder, so a failure can be seen.

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "desktop.hpp"
#include "meter_line.hpp"

// Readable failure messages for Qt's strings and bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << "bytes [" << bytes.toHex(' ').toStdString() << "]";
}

namespace quvo::e2e {

// Places of the controls in the window's client area, as the window is designed.
namespace place {
inline constexpr Rect kConnect{121, 8, 80, 32};        // 按钮1
inline constexpr Rect kIndicator{205, 17, 24, 16};     // 外形框1
inline constexpr Rect kDisconnect{230, 8, 80, 32};     // 按钮4
inline constexpr Rect kInterval{346, 15, 22, 20};      // 秒
inline constexpr Rect kRecord{412, 13, 15, 24};        // 记录数据选择框
inline constexpr Rect kTxtHex{493, 10, 80, 32};        // 按钮3
inline constexpr Rect kTimers{586, 11, 80, 32};        // 按钮2
inline constexpr Rect kBaudField{51, 30, 40, 20};      // the text field of 波特率, not its arrow
inline constexpr Rect kFreeSurface{3, 313, 4, 4};      // no control here
inline constexpr Rect kVolts{19, 44, 259, 72};         // 电压显示框
inline constexpr Rect kMilliamps{360, 52, 259, 72};    // 电流显示框
inline constexpr Rect kPower{19, 121, 259, 63};        // 功率显示框
inline constexpr Rect kResistance{360, 124, 259, 63};  // 电阻显示框
inline constexpr Rect kTemperature{104, 260, 120, 72};  // 温度显示框
inline constexpr Rect kTempLabel{16, 269, 88, 53};      // 标签16, "TEMP:"
inline constexpr Rect kChart{-5, 360, 680, 235};        // 曲线图控件1
}  // namespace place

// Colours of the connection indicator as they appear on the screen.
namespace shade {
inline constexpr Rgb kIdle{0x60, 0x60, 0x60};
inline constexpr Rgb kConnected{0, 255, 0};
inline constexpr Rgb kFailed{255, 0, 0};  // 0x0000FF in the program's blue-green-red notation
inline constexpr Rgb kDisconnected{0x80, 0x80, 0x80};
}  // namespace shade

// How many pixels of a box are drawn in the readouts' blue ink: the same text always gives the
// same count, a longer number a larger one (a text cursor is black and does not count).
int blueInk(const QImage& window, const Rect& box);

inline constexpr int kFullHeight = 622;
inline constexpr int kCompactHeight = 355;
inline constexpr int kOuterWidth = 683;
// The client area's rows that the two heights are about: the top of the range row (the compact
// window ends above it) and the bottom of the chart (the full window shows it whole).
inline constexpr int kRangeRowTop = 324;
inline constexpr int kChartBottom = 595;

// The settings file of a first start, with some keys changed, and a Ports section that maps one
// port number to a device. Keys keep the order the program writes them in.
std::string settingsText(const std::map<std::string, std::string>& changes = {},
                         std::optional<std::pair<int, QString>> port = std::nullopt);

class MeterCase : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Where the case's folder is made: the system's temporary folder unless a case needs
    // another file system (a real disk, say); the folder must exist.
    virtual QString scratchBase() const { return {}; }

    QString appFolder() const;
    QString settingsPath() const;
    // The day's log file, named from today's local date.
    QString logPath() const;
    std::string readBytes(const QString& path) const;
    void writeSettings(const std::string& text);
    // A value of section QUVO as it stands in the file now; nothing when the key is missing.
    std::optional<std::string> storedSetting(const std::string& key) const;

    // Starts the program and waits until its window is managed and painted. Fatal on failure.
    void startProgram();
    const Desktop& desktop() const { return *desktop_; }
    const Window& window() const { return *window_; }
    MeterLine& line() { return *line_; }
    QProcess& program() { return *program_; }

    void click(const Rect& control, int button = 1);
    void rightClickFreeSurface();
    std::optional<Rgb> indicator() const;
    // True when the indicator shows this colour within the patience time.
    bool waitForIndicator(const Rgb& shade);
    std::optional<int> outerHeight() const;
    // The outer heights of the full and compact window under this window manager's frame: the
    // design's, unless the frame is too thin (compact) or too thick (full) for them.
    int fullHeight() const;
    int compactHeight() const;

    // Waits for the program to end by itself; its exit code, or nothing when it did not end.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = kPatience);

  private:
    void saveArtefacts();

    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<MeterLine> line_;
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<Window> window_;
};

}  // namespace quvo::e2e
