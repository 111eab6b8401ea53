// The serial port against a pseudo-terminal: the real Qt serial port opens the slave, the test
// plays the meter on the master.

#include "link/serial_port.hpp"

#include <gtest/gtest.h>
#include <termios.h>

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <climits>
#include <numeric>
#include <vector>

#include "link/port_names.hpp"
#include "link/serial_line.hpp"
#include "support/pty.hpp"

namespace quvo {
namespace {

using namespace std::chrono_literals;
using test::Pty;

TEST(SerialPortSettings, ClampAsStored) {
    struct Case {
        int port, baud, parity;
        int storedPort, storedBaud, storedParity;
    };
    const Case cases[] = {
        {0, -1, -1, 1, 0, 0},       {-3, 9600, 5, 1, 9600, 4}, {INT_MIN, INT_MIN, INT_MAX, 1, 0, 4},
        {20, 2400, 2, 20, 2400, 2}, {1, 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SerialPort port;
        port.setPortNumber(c.port);
        port.setBaudRate(c.baud);
        port.setParity(c.parity);
        EXPECT_EQ(port.portNumber(), c.storedPort) << c.port;
        EXPECT_EQ(port.baudRate(), c.storedBaud) << c.baud;
        EXPECT_EQ(port.parity(), c.storedParity) << c.parity;
    }
}

TEST(SerialPortSettings, ParityMapsByNameNotByNumber) {
    EXPECT_EQ(toQtParity(-1), QSerialPort::NoParity);
    EXPECT_EQ(toQtParity(0), QSerialPort::NoParity);
    EXPECT_EQ(toQtParity(1), QSerialPort::OddParity);
    EXPECT_EQ(toQtParity(2), QSerialPort::EvenParity);
    EXPECT_EQ(toQtParity(3), QSerialPort::MarkParity);
    EXPECT_EQ(toQtParity(4), QSerialPort::SpaceParity);
    EXPECT_EQ(toQtParity(9), QSerialPort::SpaceParity);
}

TEST(MachinePorts, UsbAdaptersFirstByNumberThenAcmThenTheRestByName) {
    const QStringList listed = {QStringLiteral("ttyS0"),    QStringLiteral("ttyACM1"),
                                QStringLiteral("ttyUSB10"), QStringLiteral("ttyUSB2"),
                                QStringLiteral("ttyAMA0"),  QStringLiteral("ttyACM0"),
                                QStringLiteral("ttyUSBx")};
    const QStringList expected = {QStringLiteral("ttyUSB2"), QStringLiteral("ttyUSB10"),
                                  QStringLiteral("ttyACM0"), QStringLiteral("ttyACM1"),
                                  QStringLiteral("ttyAMA0"), QStringLiteral("ttyS0"),
                                  QStringLiteral("ttyUSBx")};
    EXPECT_EQ(orderMachinePorts(listed), expected);
    EXPECT_EQ(machinePortDevice(0), QString());
}

class SerialPortOnPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        port.deviceForPort = [this](int) { return QString::fromStdString(pty.slavePath()); };
        port.onByteReceived = [this](int value) { received.push_back(value); };
        port.setBaudRate(2400);
        port.setParity(2);
    }

    bool waitReceived(std::size_t count) {
        return QTest::qWaitFor([&] { return received.size() >= count; }, 2000);
    }
    // True when more than `count` bytes came within a short while (they should not).
    bool moreArrive(std::size_t count) {
        return QTest::qWaitFor([&] { return received.size() > count; }, 200);
    }
    bool send(std::vector<std::uint8_t> bytes) { return pty.write(bytes); }

    Pty pty;
    QTemporaryDir dir;
    SerialPort port;
    std::vector<int> received;
};

TEST_F(SerialPortOnPty, StartOpensTheDeviceWithTheLineSettings) {
    port.setBaudRate(9600);
    // The pseudo-terminal refuses RTS; that does not fail the start.
    ASSERT_TRUE(port.start());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.devicePath().toStdString(), pty.slavePath());

    termios tio{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

    port.stop();
    EXPECT_FALSE(port.isOpen());
    port.stop();  // harmless when closed
}

TEST_F(SerialPortOnPty, StartFailsAndLeavesThePortClosed) {
    struct Case {
        const char* what;
        std::function<QString(int)> device;
        int baud;
        bool lineInUse;
    };
    const auto thePty = port.deviceForPort;
    const Case cases[] = {
        {"no device for the number", [](int) { return QString(); }, 2400, false},
        {"no device function", nullptr, 2400, false},
        {"missing device", [](int) { return QStringLiteral("/nonexistent/quvo-tty"); }, 2400,
         false},
        {"baud rate 0", thePty, 0, false},
        {"line in use", thePty, 2400, true},
    };
    for (const Case& c : cases) {
        // Open first: a failing start must close what was open too.
        port.deviceForPort = thePty;
        port.setBaudRate(2400);
        ASSERT_TRUE(port.start()) << c.what;
        SerialPort holder;  // another program that has the line
        if (c.lineInUse) {
            port.stop();
            holder.deviceForPort = thePty;
            holder.setBaudRate(2400);
            ASSERT_TRUE(holder.start());
        }
        port.deviceForPort = c.device;
        port.setBaudRate(c.baud);
        EXPECT_FALSE(port.start()) << c.what;
        EXPECT_FALSE(port.isOpen()) << c.what;
    }
}

TEST_F(SerialPortOnPty, ALineLeftAsAKilledProgramLeavesItOpensAtEveryParity) {
    for (int parity = 0; parity <= 4; ++parity) {
        SCOPED_TRACE(parity);
        // What the line holds while this port has it open is what a kill leaves on it: the
        // settings Qt put back at the close are overwritten with those.
        port.setParity(parity);
        ASSERT_TRUE(port.start());
        termios left{};
        ASSERT_EQ(tcgetattr(pty.slaveFd(), &left), 0);
        port.stop();
        ASSERT_EQ(tcsetattr(pty.slaveFd(), TCSANOW, &left), 0);

        EXPECT_TRUE(port.start()) << port.failureReason().toStdString();
        ASSERT_TRUE(send({42}));
        EXPECT_TRUE(waitReceived(1));
        received.clear();
        port.stop();
    }
}

TEST_F(SerialPortOnPty, ReopenOpensTheDeviceOfTheLastStartWithItsSettings) {
    const QString link = QDir(dir.path()).filePath(QStringLiteral("meter-port"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(pty.slavePath()), link));
    port.deviceForPort = [&](int) { return link; };
    port.setBaudRate(9600);
    ASSERT_TRUE(port.start());
    port.stop();

    // The number names another device now; the lost one came back behind its old name.
    port.deviceForPort = [](int) { return QStringLiteral("/nonexistent/quvo-tty"); };
    Pty back;
    ASSERT_TRUE(back.ok());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(QString::fromStdString(back.slavePath()), link));
    ASSERT_TRUE(port.reopen());
    EXPECT_EQ(port.devicePath(), link);
    termios tio{};
    ASSERT_EQ(tcgetattr(back.slaveFd(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    ASSERT_TRUE(back.write(std::vector<std::uint8_t>{5}));
    ASSERT_TRUE(waitReceived(1));
    EXPECT_EQ(received, std::vector<int>{5});

    ASSERT_TRUE(QFile::remove(link));
    EXPECT_FALSE(port.reopen());
    EXPECT_EQ(port.failureReason(), link + QStringLiteral(" not found"));
}

TEST_F(SerialPortOnPty, StartDiscardsWhatTheLineHeldBeforeTheOpen) {
    ASSERT_TRUE(send({1, 2, 3}));
    ASSERT_TRUE(pty.waitSlaveInput(1s));
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({7}));
    ASSERT_TRUE(waitReceived(1));
    EXPECT_EQ(received, std::vector<int>{7});
}

TEST_F(SerialPortOnPty, DeliversEveryByteValueInArrivalOrderAtEveryParity) {
    // The pseudo-terminal driver ignores parity, so every setting must pass all 256 values.
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    const std::vector<int> expected(all.begin(), all.end());
    for (int parity = 0; parity <= 4; ++parity) {
        received.clear();
        port.setParity(parity);
        ASSERT_TRUE(port.start()) << parity;
        for (std::size_t at = 0; at < all.size(); at += 64) {
            ASSERT_TRUE(pty.write(std::span(all).subspan(at, 64)));
        }
        ASSERT_TRUE(waitReceived(all.size())) << parity << ": " << received.size();
        EXPECT_EQ(received, expected) << parity;
    }
}

TEST_F(SerialPortOnPty, StopInsideTheHandlerDropsTheRestOfTheBatch) {
    port.onByteReceived = [this](int value) {
        received.push_back(value);
        if (received.size() == 3) {
            port.stop();
        }
    };
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(waitReceived(3));
    EXPECT_FALSE(moreArrive(3));
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(port.isOpen());
}

// Runs of bytes: each call takes what it says it took, the rest comes again in order, and a
// stop inside a run drops what was not taken, as it does byte by byte.
TEST_F(SerialPortOnPty, RunsOfBytesComeInOrderAndAStopInsideOneDropsTheRest) {
    struct Row {
        const char* name;
        std::size_t take;    // at most this many a call
        std::size_t stopAt;  // stop once this many are taken; 0: never
        std::vector<int> expected;
    };
    const Row rows[] = {
        {"all at once", 100, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"three at a time", 3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a stop after four", 2, 4, {1, 2, 3, 4}},
        {"a stop after one of three", 3, 1, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        received.clear();
        std::size_t calls = 0;
        port.onBytesReceived = [&](std::span<const std::uint8_t> bytes) {
            ++calls;
            const std::size_t took = std::min(row.take, bytes.size());
            received.insert(received.end(), bytes.begin(), bytes.begin() + took);
            if (row.stopAt > 0 && received.size() >= row.stopAt) {
                port.stop();
            }
            return took;
        };
        ASSERT_TRUE(port.start());
        ASSERT_TRUE(send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        ASSERT_TRUE(waitReceived(row.expected.size()));
        EXPECT_FALSE(moreArrive(row.expected.size()));
        EXPECT_EQ(received, row.expected);
        EXPECT_GE(calls, 1u);
        port.stop();
    }
}

TEST_F(SerialPortOnPty, APauseLeavesTheBytesInTheDriverAndDeliversThemTogetherInOrder) {
    std::size_t calls = 0;
    port.onBytesReceived = [&](std::span<const std::uint8_t> bytes) {
        ++calls;
        received.insert(received.end(), bytes.begin(), bytes.end());
        return bytes.size();
    };
    // Without a pause every run is read as it arrives.
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({1}));
    ASSERT_TRUE(waitReceived(1));
    EXPECT_FALSE(port.readPaused());
    port.stop();

    received.clear();
    calls = 0;
    port.setReadPause(600ms);  // at 2400 baud 1 KiB takes 4.3 s: the pause is not cut
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({1}));
    ASSERT_TRUE(waitReceived(1));
    EXPECT_TRUE(port.readPaused());
    // Forty runs come during the pause: they wait in the driver, then come in one delivery.
    std::vector<int> expected{1};
    for (int run = 0; run < 40; ++run) {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(expected.size()));
            expected.push_back(static_cast<int>(expected.size()));
        }
        ASSERT_TRUE(send(bytes));
    }
    ASSERT_TRUE(pty.waitSlaveInput(1s));
    EXPECT_EQ(received.size(), 1u);
    ASSERT_TRUE(waitReceived(expected.size()));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(calls, 2u);

    // A quiet line is listened to again when its pause ends: the next byte needs no timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.readPaused(); }, 2000));
    ASSERT_TRUE(send({200}));
    ASSERT_TRUE(waitReceived(expected.size() + 1));
    EXPECT_EQ(received.back(), 200);
    EXPECT_TRUE(port.readPaused());

    // A read of more than a pause lets wait is followed by none: the line is faster than its rate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.readPaused(); }, 2000));
    ASSERT_TRUE(send({201}));
    ASSERT_TRUE(waitReceived(expected.size() + 2));
    ASSERT_TRUE(port.readPaused());
    const std::vector<std::uint8_t> burst(3000, 5);
    ASSERT_TRUE(send(burst));
    ASSERT_TRUE(waitReceived(expected.size() + 2 + burst.size()));
    EXPECT_FALSE(port.readPaused());
    expected.insert(expected.end(), {200, 201});
    expected.insert(expected.end(), burst.begin(), burst.end());
    EXPECT_EQ(received, expected);

    // A stop ends the pause; the next start reads at once.
    port.stop();
    EXPECT_FALSE(port.readPaused());
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({7}));
    ASSERT_TRUE(waitReceived(expected.size() + 1));
    EXPECT_EQ(received.back(), 7);
    port.stop();

    // At a fast line a pause lasts no longer than 1 KiB takes to come (89 ms at 115200 baud).
    port.setBaudRate(115200);
    port.setReadPause(1h);
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.back() == 1; }, 2000));
    ASSERT_TRUE(send({2}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.back() == 2; }, 2000));
}

TEST_F(SerialPortOnPty, AHandlerThatRunsTheEventLoopGetsNoNestedBytes) {
    int depth = 0;
    int deepest = 0;
    port.onByteReceived = [&](int value) {
        ++depth;
        deepest = std::max(deepest, depth);
        received.push_back(value);
        if (value == 1) {
            // More bytes come in while this handler spins the event loop.
            ASSERT_TRUE(send({2, 3}));
            ASSERT_TRUE(pty.waitSlaveInput(1s));
            // Spin until the port has taken them from the driver.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !pty.waitSlaveInput(0ms); }, 1000));
        }
        --depth;
    };
    ASSERT_TRUE(port.start());
    ASSERT_TRUE(send({1, 9}));
    ASSERT_TRUE(waitReceived(4));
    EXPECT_EQ(received, (std::vector<int>{1, 9, 2, 3}));
    EXPECT_EQ(deepest, 1);
}

TEST_F(SerialPortOnPty, SendDataWritesWholeRunsAfterDroppingUnreadInput) {
    const std::vector<std::uint8_t> command{0x58};
    EXPECT_FALSE(port.sendData(command));  // not started
    ASSERT_TRUE(port.start());
    EXPECT_TRUE(port.sendData({}));
    EXPECT_TRUE(pty.read(1, 100ms).empty());

    // Input that the driver holds at the write is lost.
    ASSERT_TRUE(send({1, 2, 3}));
    ASSERT_TRUE(pty.waitSlaveInput(1s));
    EXPECT_TRUE(port.sendData(command));
    EXPECT_EQ(pty.read(2, 200ms), command);
    ASSERT_TRUE(send({9}));
    ASSERT_TRUE(waitReceived(1));
    EXPECT_EQ(received, std::vector<int>{9});

    std::vector<std::uint8_t> run(300);
    std::iota(run.begin(), run.end(), 0);
    EXPECT_TRUE(port.sendData(run));
    EXPECT_EQ(pty.read(run.size() + 1, 200ms), run);

    port.stop();
    EXPECT_FALSE(port.sendData(command));
}

TEST_F(SerialPortOnPty, FarSideGoneClosesThePortAndReportsItOnce) {
    int failures = 0;
    port.onFailure = [&] {
        EXPECT_FALSE(port.isOpen());
        ++failures;
    };
    ASSERT_TRUE(port.start());
    pty.closeMaster();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures >= 1; }, 2000));
    // Qt repeats the read error on every pass while the port stays open; closed, it stays quiet.
    EXPECT_FALSE(QTest::qWaitFor([&] { return failures > 1; }, 300));
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortOnPty, AFailureFoundDuringAWriteIsReportedAfterIt) {
    int failures = 0;
    port.onFailure = [&] { ++failures; };
    ASSERT_TRUE(port.start());
    pty.closeMaster();
    EXPECT_FALSE(port.sendData(std::vector<std::uint8_t>{0x58}));
    // Never inside the write (the handler that wrote is still running), but once afterwards.
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures >= 1; }, 2000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return failures > 1; }, 300));
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
}  // namespace quvo
