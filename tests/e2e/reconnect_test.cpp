// A long recording while the meter goes away and comes back behind the same device name, as
// /dev/serial/by-id names a USB adapter; and a program ended from outside, after which the next
// one must connect again.

#include <signal.h>
#include <termios.h>

#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

using namespace std::chrono_literals;

const Frame kBefore = makeFrame({.start = 161, .volts = "12345"});  // 12.345 V
const Frame kAfter = makeFrame({.start = 161, .volts = "23456"});   // 23.456 V

// The voltage field of every record, newest first; nothing while the file is not whole (the
// program may be replacing it at this moment).
std::optional<std::vector<std::string>> recordedVolts(const std::string& bytes) {
    const std::size_t headerEnd = bytes.find("\r\n");
    if (headerEnd != 119) {
        return std::nullopt;
    }
    std::vector<std::string> volts;
    std::size_t start = headerEnd + 2;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        const std::string record = bytes.substr(start, end - start);
        if (std::count(record.begin(), record.end(), ',') != 16) {
            return std::nullopt;
        }
        const std::size_t first = record.find(',');
        volts.push_back(record.substr(first + 1, record.find(',', first + 1) - first - 1));
        start = end + 2;
    }
    return volts;
}

class ReconnectCase : public MeterCase {
  protected:
    QString link() const { return appFolder() + QStringLiteral("/usb-meter-if00-port0"); }
    void pointLinkAt(const MeterLine& meter) {
        QFile::remove(link());
        ASSERT_TRUE(QFile::link(meter.slavePath(), link()));
    }
    // Port 1 is the link; connected, with the meter streaming `frame`.
    void connectThroughLink(const Frame& frame) {
        ASSERT_NO_FATAL_FAILURE(pointLinkAt(line()));
        writeSettings(settingsText({}, std::pair{1, link()}));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        line().stream(frame);
        click(place::kConnect);
        ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();
    }
    // The cable is pulled: the meter's side closes and the link goes.
    void pull(MeterLine& meter) {
        meter.closeFarSide();
        ASSERT_TRUE(QFile::remove(link()));
    }
    // How long until the indicator shows `shade`, or nothing within `limit`.
    std::optional<std::chrono::milliseconds> timeUntil(const Rgb& shade,
                                                       std::chrono::milliseconds limit) {
        QElapsedTimer clock;
        clock.start();
        if (!waitFor([&] { return indicator() == shade; }, limit)) {
            return std::nullopt;
        }
        return std::chrono::milliseconds(clock.elapsed());
    }
};

TEST_F(ReconnectCase, ARecordingGoesOnWithTheMeterThatCameBackBehindTheSameLink) {
    ASSERT_NO_FATAL_FAILURE(connectThroughLink(kBefore));
    click(place::kRecord);
    ASSERT_TRUE(waitFor([&] {
        const auto volts = recordedVolts(readBytes(logPath()));
        return volts && volts->size() >= 2 && volts->front() == "12.345";
    })) << "no records of the first meter";

    ASSERT_NO_FATAL_FAILURE(pull(line()));
    const auto red = timeUntil(shade::kFailed, 3s);
    ASSERT_TRUE(red) << "still " << indicator() << " 3 s after the pull";

    MeterLine back;
    ASSERT_TRUE(back.ok());
    back.stream(kAfter);
    ASSERT_NO_FATAL_FAILURE(pointLinkAt(back));
    const auto green = timeUntil(shade::kConnected, 5s);
    EXPECT_TRUE(green) << "still " << indicator() << " 5 s after the return, with no click";
    std::printf("red %lld ms after the pull, green %lld ms after the return\n",
                red ? static_cast<long long>(red->count()) : -1LL,
                green ? static_cast<long long>(green->count()) : -1LL);

    // Newest first: the new meter's voltage, above whatever stood in between (zeros while it
    // was away), above the first meter's.
    std::vector<std::string> volts;
    EXPECT_TRUE(waitFor([&] {
        volts = recordedVolts(readBytes(logPath())).value_or(volts);
        return !volts.empty() && volts.front() == "23.456";
    })) << "the newest record holds "
        << (volts.empty() ? "nothing" : volts.front());
    const auto lastNew = std::find(volts.rbegin(), volts.rend(), "23.456");
    const auto firstOld = std::find(volts.begin(), volts.end(), "12.345");
    ASSERT_NE(firstOld, volts.end());
    EXPECT_LT(volts.rend() - lastNew, firstOld - volts.begin() + 1)
        << "records of the two meters are mixed";
}

TEST_F(ReconnectCase, AfterDisconnectTheReturnOfTheMeterConnectsNothing) {
    ASSERT_NO_FATAL_FAILURE(connectThroughLink(kBefore));
    ASSERT_NO_FATAL_FAILURE(pull(line()));
    ASSERT_TRUE(waitForIndicator(shade::kFailed)) << indicator();
    click(place::kDisconnect);
    ASSERT_TRUE(waitForIndicator(shade::kDisconnected)) << indicator();

    MeterLine back;
    ASSERT_TRUE(back.ok());
    back.stream(kAfter);
    ASSERT_NO_FATAL_FAILURE(pointLinkAt(back));
    EXPECT_FALSE(waitFor([&] { return indicator() != shade::kDisconnected; }, 4s))
        << "the returned meter was connected behind the user's back: " << indicator();
}

TEST_F(ReconnectCase, AProgramTerminatedOrKilledWhileConnectedLetsTheNextOneConnect) {
    const termios found = line().lineSettings();
    ASSERT_NO_FATAL_FAILURE(connectThroughLink(kBefore));

    // A shutdown: the program ends as when its window is closed, and puts the line back.
    program().terminate();
    EXPECT_EQ(waitForExit(), 0) << "SIGTERM must end the program as Esc does";
    const termios left = line().lineSettings();
    EXPECT_EQ(left.c_cflag, found.c_cflag);
    EXPECT_EQ(left.c_iflag, found.c_iflag);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    click(place::kConnect);
    EXPECT_TRUE(waitForIndicator(shade::kConnected)) << "after SIGTERM: " << indicator();

    // A crash: the line keeps the program's settings, which a pseudo-terminal only half takes.
    program().kill();
    ASSERT_TRUE(program().waitForFinished(5000));
    EXPECT_NE(line().lineSettings().c_cflag, found.c_cflag) << "the kill left the line as found";
    ASSERT_NO_FATAL_FAILURE(startProgram());
    click(place::kConnect);
    EXPECT_TRUE(waitForIndicator(shade::kConnected)) << "after a kill: " << indicator();
}

TEST_F(ReconnectCase, AnIntervalThatGivesNoTickWhileRecordingTurnsTheRecordAreaRed) {
    // Two points of the "Every … Seconds … Aoto Save" label above its text.
    const auto recordAreaRed = [&] {
        return window().pixel(320, 14) == Rgb{255, 0, 0} &&
               window().pixel(480, 14) == Rgb{255, 0, 0};
    };
    ASSERT_NO_FATAL_FAILURE(connectThroughLink(kBefore));
    click(place::kRecord);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(logPath()); })) << "recording did not start";
    EXPECT_FALSE(recordAreaRed());

    click(place::kInterval);
    ASSERT_TRUE(window().pressKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(window().typeText(QStringLiteral("abc")));
    EXPECT_TRUE(waitFor(recordAreaRed)) << "no cue for a recording that stopped";
    EXPECT_EQ(storedSetting("Seconds"), "abc");

    ASSERT_TRUE(window().pressKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(window().typeText(QStringLiteral("1")));
    EXPECT_TRUE(waitFor([&] { return !recordAreaRed(); })) << "the cue stayed";
}

TEST_F(ReconnectCase, TheSimulatorsPulledCableIsFoundAgainByItself) {
    writeSettings(settingsText({}, std::pair{1, link()}));
    QProcess simulator;
    startChild(simulator, QStringLiteral(QUVO_METER_SIM_PATH),
               {QStringLiteral("--link"), link(), QStringLiteral("--pull-every"),
                QStringLiteral("5"), QStringLiteral("--away"), QStringLiteral("1")},
               QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(link()); })) << "meter-sim made no link";
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // A Connect that happens to fall while the cable is out fails, as it should: try again.
    bool connected = false;
    for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
        ASSERT_TRUE(waitFor([&] { return QFile::exists(link()); }));
        click(place::kConnect);
        connected = waitFor([&] { return indicator() == shade::kConnected; }, 2s);
    }
    ASSERT_TRUE(connected) << indicator();
    EXPECT_TRUE(waitForIndicator(shade::kFailed)) << "the pull was not seen: " << indicator();
    EXPECT_TRUE(waitForIndicator(shade::kConnected))
        << "not back after the return: " << indicator();
    endChild(simulator);
}

}  // namespace
}  // namespace quvo::e2e
