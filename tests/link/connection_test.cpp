// Connect, Disconnect and TXT<=>HEX in the real window, with the meter on a pseudo-terminal.

#include "link/connection.hpp"
#include "widgets/control_views.hpp"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "frame_builder.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

using namespace std::chrono_literals;
using test::Pty;

// Drives the window's controls from one side and a pseudo-terminal, standing in for the meter,
// from the other. A test first settles which device a port number opens, through the settings file
// or by replacing the port's deviceForPort, then clicks 按钮1 to connect. Bytes written to the
// terminal travel through the port to the readouts, and what the window sends is read back from
// the terminal. The outcome is judged by the colour of 外形框1, the timers, the edit boxes and the
// saved settings. Waits go through QTest::qWaitFor, which keeps the event loop running so that
// bytes and failures can arrive.
class ConnectionTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a
    // terminal.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    Controls& c() { return f.c(); }
    SerialPort& port() { return f.window().port(); }

    // The settings file maps port numbers to devices: "[Ports]" COM<n>=<path>.
    void writePorts(const std::string& entries) {
        // Only the section heading is added, so `entries` must bring its own line ends.
        test::writeFile(f.file(QStringLiteral("quvo-meter.ini")), "[Ports]\r\n" + entries);
    }
    void mapPort1To(const std::string& path) { writePorts("COM1=" + path + "\r\n"); }
    // Bypasses the settings file: every number opens `path`.
    void openAlways(const std::string& path) {
        // `path` is captured by value because the function stays with the port after this call
        // returns.
        port().deviceForPort = [path](int) { return QString::fromStdString(path); };
    }
    void click(Button& button) { button.click(); }

    test::WindowFixture f;
    Pty pty;
};

TEST_F(ConnectionTest, ConnectOpensThePortOfTheSettingsFileAndSavesTheChoices) {
    mapPort1To(pty.slavePath());
    c().波特率.setText("9600");
    // Index 3 reaches the port as the number 3 but is saved under its name, "Mark". The port
    // number is left untouched, so the test also relies on 1 being chosen at the start.
    c().校验组合框.setSelectedIndex(3);
    click(c().按钮1);

    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
    EXPECT_EQ(c().时钟3.period(), 1000);
    EXPECT_TRUE(c().时钟3.isRunning());
    EXPECT_TRUE(port().isOpen());
    EXPECT_EQ(port().devicePath().toStdString(), pty.slavePath());
    EXPECT_EQ(port().portNumber(), 1);
    EXPECT_EQ(port().baudRate(), 9600);
    EXPECT_EQ(port().parity(), 3);

    const Settings& settings = f.window().settings();
    EXPECT_EQ(settings.readSetting("Port"), "1");
    EXPECT_EQ(settings.readSetting("Baud"), "9600");
    EXPECT_EQ(settings.readSetting("Parity"), "Mark");
}

// Three ways to fail, and each must leave the same picture: red, no chart timer, the port closed,
// and the choices saved as they were entered, even a baud rate of -3.
TEST_F(ConnectionTest, APortThatCannotOpenShowsRedLeavesTheChartTimerAndStillSaves) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* baud;
    };
    const Case cases[] = {
        {"missing device", [&] { mapPort1To("/nonexistent/quvo-tty"); }, "2400"},
        {"no device for the number", [&] { port().deviceForPort = [](int) { return QString(); }; },
         "2400"},
        {"negative baud rate", [&] { openAlways(pty.slavePath()); }, "-3"},
    };
    for (const Case& k : cases) {
        f.restart();
        // Runs after the restart and looks port() up at that moment, so it arranges the port of
        // the window now in place.
        k.arrange();
        c().波特率.setText(k.baud);
        c().校验组合框.setSelectedIndex(4);
        click(c().按钮1);
        EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed) << k.what;
        EXPECT_EQ(c().时钟3.period(), 0) << k.what;
        EXPECT_FALSE(c().时钟3.isRunning()) << k.what;
        EXPECT_FALSE(port().isOpen()) << k.what;
        EXPECT_EQ(f.window().settings().readSetting("Parity"), "Space") << k.what;
        EXPECT_EQ(f.window().settings().readSetting("Baud"), k.baud) << k.what;
    }
}

// An index of -1 is a box with nothing selected. `asked` starts at 0, so the 1 checked below can
// only have come from the connect.
TEST_F(ConnectionTest, NoChoiceMeansPortOneAndNoParity) {
    int asked = 0;
    port().deviceForPort = [&](int number) {
        asked = number;
        return QString::fromStdString(pty.slavePath());
    };
    c().串口号.setSelectedIndex(-1);
    c().校验组合框.setSelectedIndex(-1);
    click(c().按钮1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(port().parity(), 0);
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
}

TEST_F(ConnectionTest, ConnectAgainReopensAndAFailedReopenKeepsTheChartTimer) {
    std::vector<int> received;
    openAlways(pty.slavePath());
    click(c().按钮1);
    // Takes the place of the window's own handler, so these bytes land in `received` and not in
    // the readouts. The return value is the number of bytes taken; here it is the whole span.
    port().onBytesReceived = [&](std::span<const std::uint8_t> bytes) {
        received.insert(received.end(), bytes.begin(), bytes.end());
        return bytes.size();
    };
    ASSERT_TRUE(pty.write(std::vector<std::uint8_t>{1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 2000));

    // Connects while already connected. The handler set above has to survive this, and the second
    // byte has to arrive once, which the exact comparison with {1, 2} shows.
    click(c().按钮1);
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
    ASSERT_TRUE(pty.write(std::vector<std::uint8_t>{2}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 2000));
    EXPECT_EQ(received, (std::vector<int>{1, 2}));

    openAlways("/nonexistent/quvo-tty");
    click(c().按钮1);
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed);
    EXPECT_FALSE(port().isOpen());
    // A failed connect leaves the timer as it found it: still at 1000 from the earlier success
    // here, but at 0 where no connect had succeeded before.
    EXPECT_EQ(c().时钟3.period(), 1000);
    EXPECT_TRUE(c().时钟3.isRunning());
}

TEST_F(ConnectionTest, TxtHexWritesExactly88Then84OnlyWhileTheIndicatorIsGreen) {
    click(c().按钮3);  // never connected
    EXPECT_TRUE(pty.read(1, 100ms).empty());

    openAlways(pty.slavePath());
    click(c().按钮1);
    click(c().按钮3);
    // Asks for three bytes though two are expected, so that an extra one would show.
    EXPECT_EQ(pty.read(3, 200ms), (std::vector<std::uint8_t>{88, 84}));

    // The colour decides, not the port: open but shown red sends nothing.
    c().外形框1.setFillColour(kIndicatorFailed);
    click(c().按钮3);
    EXPECT_TRUE(pty.read(1, 100ms).empty());

    // The third state that is not green: after never connected and failed, a disconnected window
    // must send nothing either.
    click(c().按钮4);
    click(c().按钮3);
    EXPECT_TRUE(pty.read(1, 100ms).empty());
}

TEST_F(ConnectionTest, DisconnectResetsReadoutsTimersAndRecording) {
    struct Box {
        EditBox& box;
        const char* before;
        const char* after;  // nullptr: left as it was
    };
    // Disconnect must give the same result whether or not a port was open.
    for (const bool connectFirst : {true, false}) {
        f.restart();
        if (connectFirst) {
            openAlways(pty.slavePath());
            click(c().按钮1);
            ASSERT_TRUE(port().isOpen());
        }
        // The rows hold references to the controls, so they are gathered after the restart. Each
        // box first gets a text unlike its expected one, or a reset that did nothing would pass
        // unseen.
        const Box boxes[] = {
            {c().电压显示框, "1.2345", "0"},
            {c().电流显示框, "-5.67", "0"},
            {c().功率显示框, "7.0000", "0"},
            {c().电阻显示框, "-OVLD-", "0"},
            {c().临时转换框, "161.5.7.", ""},
            {c().温度显示框, "+25.3", "0"},
            {c().串口数据更新时间, "2227", nullptr},
            {c().瓦时显示框, "1.5", nullptr},
            {c().安时显示框, "2.5", nullptr},
            {c().小时, "1", nullptr},
            {c().分钟, "2", nullptr},
            {c().秒数, "3", nullptr},
        };
        for (const Box& b : boxes) {
            b.box.setText(b.before);
        }
        c().记录数据选择框.setChecked(1);
        int recordClicks = 0;
        // Counts clicks reported by the box: Disconnect has to clear the tick without setting off
        // the click handler.
        c().记录数据选择框.onClicked = [&] { ++recordClicks; };
        f.state().timingActive = 1;
        f.state().frameByteCount = 7;
        // Set by hand so that the round without a connection also has running periods to bring
        // back to 0.
        c().时钟1.setPeriod(1000);
        c().时钟3.setPeriod(1000);
        c().按钮2.setCaption("Stop");

        click(c().按钮4);

        for (const Box& b : boxes) {
            EXPECT_EQ(b.box.text(), b.after ? b.after : b.before) << b.before;
        }
        EXPECT_EQ(c().外形框1.fillColour(), kIndicatorDisconnected);
        EXPECT_FALSE(port().isOpen());
        EXPECT_EQ(c().记录数据选择框.checked(), 0);
        EXPECT_EQ(recordClicks, 0);
        EXPECT_EQ(f.state().timingActive, 0);
        // The byte count outlives a disconnect, unlike the text in 临时转换框, which is emptied.
        EXPECT_EQ(f.state().frameByteCount, 7);
        EXPECT_EQ(c().时钟1.period(), 0);
        EXPECT_EQ(c().时钟3.period(), 0);
        EXPECT_FALSE(c().时钟3.isRunning());
        EXPECT_EQ(c().按钮2.caption(), "Timers");
    }
}

TEST_F(ConnectionTest, MeterGoneShowsRedZeroesTheReadoutsOnceAndConnectOpensAgain) {
    int failures = 0;
    // A copy of the window's own handler, taken before it is replaced. The counter passes each
    // failure on to it; otherwise the window would not hear of the loss and nothing would turn
    // red.
    const auto reportFailure = port().onFailure;
    port().onFailure = [&] {
        ++failures;
        reportFailure();
    };
    openAlways(pty.slavePath());
    click(c().按钮1);
    for (EditBox* box : {&c().电压显示框, &c().电流显示框, &c().功率显示框, &c().电阻显示框}) {
        box->setText("1.5");
    }
    c().温度显示框.setText("+25.3");

    pty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures >= 1; }, 2000));
    // The wait is meant to run out: for 300 ms no second failure may be reported for the same
    // loss.
    EXPECT_FALSE(QTest::qWaitFor([&] { return failures > 1; }, 300));
    EXPECT_FALSE(port().isOpen());
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed);
    for (EditBox* box : {&c().电压显示框, &c().电流显示框, &c().功率显示框, &c().电阻显示框}) {
        EXPECT_EQ(box->text(), "0");
    }
    // Unlike Disconnect, which sets this box to "0", a lost meter leaves its last text standing,
    // and the chart timer keeps running.
    EXPECT_EQ(c().温度显示框.text(), "+25.3");
    EXPECT_TRUE(c().时钟3.isRunning());

    // The first terminal's master end is closed for good, so the returning meter needs a new
    // terminal with its own path.
    Pty again;
    ASSERT_TRUE(again.ok());
    openAlways(again.slavePath());
    click(c().按钮1);
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
    EXPECT_TRUE(port().isOpen());
}

TEST_F(ConnectionTest, FramesFromTheMeterReachTheReadouts) {
    struct Case {
        sim::Reading reading;
        const char* volts;
        const char* milliamps;
        const char* celsius;
    };
    // Voltage and current keep five digits while the point moves: 5.1234, 51.234, 512.34. The
    // temperature text has a sign at 25.3 and -12.5 but none at 123.4.
    const Case cases[] = {
        {{5.1234, 1.2345, 25.3}, "5.1234", "1.2345", "+25.3"},
        {{51.234, 12.345, -12.5}, "51.234", "12.345", "-12.5"},
        {{512.34, -123.45, 123.4}, "512.34", "-123.45", "123.4"},
    };
    openAlways(pty.slavePath());
    click(c().按钮1);
    ASSERT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
    for (const Case& k : cases) {
        const sim::Frame frame = sim::buildFrame(k.reading);
        ASSERT_TRUE(pty.write(frame));
        // A frame is decoded when the next start byte arrives.
        ASSERT_TRUE(pty.write(std::vector<std::uint8_t>{160}));
        // Only the voltage is waited for. The other two are read straight after, so one decoded
        // frame has to fill all three by then.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c().电压显示框.text() == k.volts; }, 2000))
            << k.volts << " shows " << c().电压显示框.text();
        EXPECT_EQ(c().电流显示框.text(), k.milliamps);
        EXPECT_EQ(c().温度显示框.text(), k.celsius);
    }
}

TEST_F(ConnectionTest, PortTooltipNamesTheDeviceTheNumberOpensNow) {
    QComboBox* combo = viewOf<QComboBox>(&f.window(), c().串口号);
    // Sends the help event straight to the box, with no real pointer. sendEvent() returns once it
    // is handled, so the tooltip can be read at once.
    const auto hover = [combo] {
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), combo->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(combo, &event);
    };
    writePorts("COM2=/dev/quvo-test-a\r\n");
    // Indexes count from 0 and ports from 1, so index 1 is port 2.
    c().串口号.setSelectedIndex(1);
    hover();
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Port 2 opens /dev/quvo-test-a"));

    // An edit of the file shows the next time the tooltip comes up.
    writePorts("COM2=/dev/quvo-test-b\r\n");
    hover();
    EXPECT_EQ(combo->toolTip(), QStringLiteral("Port 2 opens /dev/quvo-test-b"));
    EXPECT_EQ(c().串口号.text(), "2");  // the items stay the numbers
}

}  // namespace
}  // namespace quvo
