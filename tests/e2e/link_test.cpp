// The serial line as a user works it: Connect, the command button, a meter that goes away.

#include <QFile>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

const Frame kSteady = makeFrame({});

class LinkCase : public MeterCase {
  protected:
    // The meter on port 1.
    void startOnLine(const std::map<std::string, std::string>& changes = {}) {
        writeSettings(settingsText(changes, std::pair{1, line().slavePath()}));
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }

    // A right click on the free surface toggles the height, and the program handles events in
    // order: once the new height shows, every earlier click has been handled to its end.
    void handleEarlierClicks() {
        const std::optional<int> before = outerHeight();
        ASSERT_TRUE(before);
        const int expected = *before == fullHeight() ? compactHeight() : fullHeight();
        rightClickFreeSurface();
        ASSERT_TRUE(waitFor([&] { return outerHeight() == expected; }))
            << "the window stopped answering right clicks";
    }
};

TEST_F(LinkCase, ConnectOpensTheChosenPortShowsTheOutcomeAndSavesTheChoices) {
    // Port 3.7 picks item 3, NONE matches no parity (Even stays); port 3 names no device yet.
    const QString missing = QStringLiteral("/nonexistent/quvo-meter-port");
    writeSettings(settingsText({{"Port", "3.7"}, {"Parity", "NONE"}}, std::pair{3, missing}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_EQ(indicator(), shade::kIdle);

    // The baud rate field is editable: replace its text by typing.
    click(place::kBaudField);
    ASSERT_TRUE(window().pressKey(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(window().typeText(QStringLiteral("9600")));

    click(place::kConnect);
    EXPECT_TRUE(waitForIndicator(shade::kFailed))
        << "a port that cannot open shows red, not " << indicator();
    // Saved whatever the outcome.
    EXPECT_TRUE(waitFor([&] { return storedSetting("Baud") == "9600"; }));
    EXPECT_EQ(storedSetting("Port"), "3");
    EXPECT_EQ(storedSetting("Parity"), "Even");
    EXPECT_EQ(storedSetting("Seconds"), "1");

    // The meter appears on port 3: the next Connect opens it.
    std::string text = readBytes(settingsPath());
    const std::string entry = "COM3=" + missing.toStdString();
    ASSERT_NE(text.find(entry), std::string::npos) << text;
    text.replace(text.find(entry), entry.size(), "COM3=" + line().slavePath().toStdString());
    writeSettings(text);
    click(place::kConnect);
    EXPECT_TRUE(waitForIndicator(shade::kConnected))
        << "connected shows green, not " << indicator();
}

TEST_F(LinkCase, TxtHexSendsItsTwoCommandBytesOnlyWhileConnected) {
    ASSERT_NO_FATAL_FAILURE(startOnLine());
    QByteArray received;

    click(place::kTxtHex);
    ASSERT_NO_FATAL_FAILURE(handleEarlierClicks());
    EXPECT_EQ(line().takeReceived(), QByteArray()) << "sent before any Connect";

    click(place::kConnect);
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();
    click(place::kTxtHex);
    EXPECT_TRUE(waitFor([&] {
        received += line().takeReceived();
        return received.size() >= 2;
    }));
    ASSERT_NO_FATAL_FAILURE(handleEarlierClicks());
    received += line().takeReceived();
    EXPECT_EQ(received, QByteArray("\x58\x54")) << "expected the bytes 88 then 84";

    click(place::kDisconnect);
    ASSERT_TRUE(waitForIndicator(shade::kDisconnected)) << indicator();
    click(place::kTxtHex);
    ASSERT_NO_FATAL_FAILURE(handleEarlierClicks());
    EXPECT_EQ(line().takeReceived(), QByteArray()) << "sent after Disconnect";
}

TEST_F(LinkCase, MeterGoingAwayTurnsTheIndicatorRedAndTheProgramGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startOnLine());
    line().stream(kSteady);
    click(place::kConnect);
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();

    line().closeFarSide();
    EXPECT_TRUE(waitForIndicator(shade::kFailed)) << "after the meter went away: " << indicator();
    ASSERT_NO_FATAL_FAILURE(handleEarlierClicks());
    ASSERT_NO_FATAL_FAILURE(handleEarlierClicks());
    EXPECT_EQ(program().state(), QProcess::Running);
}

}  // namespace
}  // namespace quvo::e2e
