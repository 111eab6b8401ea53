// A meter that goes away and comes back behind the same device name, in the real window: the
// port is waited for and reopened by itself, and only while the user still wants the connection.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "frame_builder.hpp"
#include "link/connection.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

using namespace std::chrono_literals;
using test::Pty;

class Reconnect : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(connectToMeter()); }

    void connectToMeter() {
        // Port 1 names a link, as /dev/serial/by-id names an adapter; port 2 names nothing.
        test::writeFile(
            f.file(QStringLiteral("quvo-meter.ini")),
            "[Ports]\r\nCOM1=" + link().toStdString() + "\r\nCOM2=/nonexistent/quvo-tty\r\n");
        f.window().connection().reconnector().setPeriod(20ms);
        ASSERT_NO_FATAL_FAILURE(plugBack());
        c().串口号.setSelectedIndex(0);
        click(c().按钮1);
        ASSERT_EQ(c().外形框1.fillColour(), kIndicatorConnected);
    }

    Controls& c() { return f.c(); }
    SerialPort& port() { return f.window().port(); }
    Connection& connection() { return f.window().connection(); }
    QString link() const { return f.file(QStringLiteral("meter-port")); }
    void click(Button& button) { button.click(); }
    void pointLinkAt(const Pty& pty) {
        QFile::remove(link());
        ASSERT_TRUE(QFile::link(QString::fromStdString(pty.slavePath()), link()));
    }
    // The cable is pulled: the meter's side closes and its name goes away.
    void pull() {
        meter->closeMaster();
        QFile::remove(link());
        ASSERT_TRUE(QTest::qWaitFor([&] { return connection().waiting(); }, 2000));
    }
    // A new meter behind the same name.
    void plugBack() {
        meter = std::make_unique<Pty>();
        ASSERT_TRUE(meter->ok());
        pointLinkAt(*meter);
    }
    bool turnsGreen() {
        return QTest::qWaitFor([&] { return c().外形框1.fillColour() == kIndicatorConnected; },
                               2000);
    }
    // Many retry periods pass without the port opening.
    bool staysClosed() {
        return !QTest::qWaitFor([&] { return port().isOpen(); }, 300);
    }

    test::WindowFixture f;
    std::unique_ptr<Pty> meter;
};

TEST_F(Reconnect, TheSameDeviceIsTriedUntilItReturnsAndTheReadoutsFollowItAgain) {
    c().时钟1.setPeriod(1000);  // the elapsed clock runs
    ASSERT_NO_FATAL_FAILURE(pull());
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed);
    EXPECT_EQ(c().电压显示框.text(), "0");
    const QString tip = c().外形框1.toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("Waiting for ") + link())) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("since 2021-03-05 11:37:07"))) << tip.toStdString();
    // Tries that fail change nothing but the tip's last reason.
    EXPECT_TRUE(staysClosed());
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed);
    EXPECT_TRUE(c().外形框1.toolTip().contains(QStringLiteral("not found")));

    ASSERT_NO_FATAL_FAILURE(plugBack());
    ASSERT_TRUE(turnsGreen());
    EXPECT_FALSE(connection().waiting());
    EXPECT_EQ(port().devicePath(), link());
    EXPECT_EQ(c().外形框1.toolTip(), QStringLiteral("Connected to ") + link());
    EXPECT_TRUE(c().时钟3.isRunning());
    EXPECT_TRUE(c().时钟1.isRunning());

    std::vector<std::uint8_t> bytes;
    for (const double volts : {7.5, 7.5}) {
        const sim::Frame frame = sim::buildFrame({volts, 12.5, 25.0});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(meter->write(bytes));
    EXPECT_TRUE(QTest::qWaitFor([&] { return c().电压显示框.text() == "7.5000"; }, 2000))
        << c().电压显示框.text();

    // The meter came back in the middle of a frame: what stands before its next start byte is
    // dropped, with the half frame from before the pull, and no readout shows a mix of the two.
    std::vector<Text> currents;
    c().电流显示框.onTextChanged = [&] { currents.push_back(c().电流显示框.text()); };
    const sim::Frame cut = sim::buildFrame({7.5, 99.5, 25.0});
    ASSERT_TRUE(meter->write(std::span(cut).first(12)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.state().frameByteCount == 12; }, 2000));
    ASSERT_NO_FATAL_FAILURE(pull());
    ASSERT_NO_FATAL_FAILURE(plugBack());
    ASSERT_TRUE(turnsGreen());
    std::vector<std::uint8_t> resumed(cut.begin() + 3, cut.end());  // from the middle of a frame
    for (int k = 0; k < 2; ++k) {
        const sim::Frame frame = sim::buildFrame({7.5, 12.5, 25.0});
        resumed.insert(resumed.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(meter->write(resumed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c().电流显示框.text() == "12.500"; }, 2000))
        << c().电流显示框.text();
    for (const Text& current : currents) {
        EXPECT_TRUE(current == "0" || current == "12.500") << current;
    }
    c().电流显示框.onTextChanged = nullptr;

    // And again: each loss starts a new wait.
    ASSERT_NO_FATAL_FAILURE(pull());
    ASSERT_NO_FATAL_FAILURE(plugBack());
    EXPECT_TRUE(turnsGreen());
}

TEST_F(Reconnect, WaitingEndsWithDisconnectAConnectElsewhereAndClosingTheWindow) {
    struct Case {
        const char* what;
        std::function<void()> act;
        Colour after;
    };
    const Case cases[] = {
        {"Disconnect", [&] { click(c().按钮4); }, kIndicatorDisconnected},
        {"Connect to port 2",
         [&] {
             c().串口号.setSelectedIndex(1);
             click(c().按钮1);
         },
         kIndicatorFailed},
        {"closing the window", [&] { f.window().close(); }, kIndicatorFailed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        f.restart();
        ASSERT_NO_FATAL_FAILURE(connectToMeter());
        ASSERT_NO_FATAL_FAILURE(pull());
        k.act();
        EXPECT_FALSE(connection().waiting());
        ASSERT_NO_FATAL_FAILURE(plugBack());
        EXPECT_TRUE(staysClosed());
        EXPECT_EQ(c().外形框1.fillColour(), k.after);
    }
}

TEST_F(Reconnect, ADisconnectBeforeTheLossIsReportedStartsNoWaiting) {
    meter->closeMaster();
    // The read error closes the port at once; its report waits for the next pass of the loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port().isOpen(); }, 2000));
    click(c().按钮4);
    QCoreApplication::processEvents();  // the report's pass of the loop
    EXPECT_FALSE(connection().waiting());
    EXPECT_EQ(c().外形框1.fillColour(), kIndicatorDisconnected);
}

TEST_F(Reconnect, AConnectOnTheLostDeviceThatFailsGoesOnWaiting) {
    ASSERT_NO_FATAL_FAILURE(pull());
    // Timers runs Connect when not connected; the device is not back yet.
    click(c().按钮2);
    EXPECT_TRUE(connection().waiting());
    EXPECT_TRUE(c().外形框1.toolTip().contains(QStringLiteral("since 2021-03-05 11:37:07")));
    ASSERT_NO_FATAL_FAILURE(plugBack());
    EXPECT_TRUE(turnsGreen());
}

TEST_F(Reconnect, AConnectThatFailsFromTheStartSaysWhyAndDoesNotWait) {
    const std::string path = link().toStdString();
    Pty other;
    ASSERT_TRUE(other.ok());
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* reason;
    };
    SerialPort holder;  // another program that has the line
    holder.deviceForPort = [&](int) { return link(); };
    holder.setBaudRate(2400);
    const Case cases[] = {
        {"missing device", [&] { QFile::remove(link()); }, "not found"},
        {"line in use",
         [&] {
             pointLinkAt(other);
             ASSERT_TRUE(holder.start());
         },
         "busy: another program has it open"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        click(c().按钮4);
        k.arrange();
        click(c().按钮1);
        EXPECT_EQ(c().外形框1.fillColour(), kIndicatorFailed);
        EXPECT_FALSE(connection().waiting());
        const QString tip = c().外形框1.toolTip();
        EXPECT_TRUE(tip.startsWith(QStringLiteral("Connect failed: ") + link()))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(k.reason))) << tip.toStdString();
        holder.stop();
        pointLinkAt(other);
        EXPECT_TRUE(staysClosed());
    }
}

}  // namespace
}  // namespace quvo
