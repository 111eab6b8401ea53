// The window as a user meets it: first start, the remembered chart-area choice, Esc.

#include <sstream>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

const QString kCaption = QStringLiteral("QUVO_TA & QUVO_TBHigh Precision Digital Meter v2.0.5");

// Outer rectangle of a window centred as a full-height window, frame included.
Rect centred(int height) {
    return Rect{(Desktop::kScreenWidth - kOuterWidth) / 2,
                (Desktop::kScreenHeight - kFullHeight) / 2, kOuterWidth, height};
}

using WindowCase = MeterCase;

TEST_F(WindowCase, FirstStartWritesDefaultsOpensCentredAndEscEndsIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    EXPECT_TRUE(waitFor([&] { return window().outer() == centred(fullHeight()); }))
        << "outer window " << window().outer() << ", expected " << centred(fullHeight());
    EXPECT_EQ(window().textProperty(QStringLiteral("_NET_WM_NAME")), kCaption);
    EXPECT_EQ(window().textProperty(QStringLiteral("WM_NAME")), kCaption);
    EXPECT_EQ(indicator(), shade::kIdle);

    const std::string defaults =
        "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=1\r\nGraph=1\r\nNote=QUVO_T\r\n";
    EXPECT_EQ(readBytes(settingsPath()), defaults);

    // Esc closes the window even with the text cursor in the interval box, and nothing is saved.
    click(place::kInterval);
    ASSERT_TRUE(window().pressKey(QStringLiteral("Escape")));
    EXPECT_EQ(waitForExit(), 0) << "Esc must end the program with exit code 0";
    EXPECT_EQ(readBytes(settingsPath()), defaults);
}

TEST_F(WindowCase, StoredCompactChoiceOpensCompactWhereTheFullWindowWouldStart) {
    writeSettings(settingsText({{"Graph", "0"}}));
    ASSERT_NO_FATAL_FAILURE(startProgram());

    EXPECT_TRUE(waitFor([&] { return window().outer() == centred(compactHeight()); }))
        << "outer window " << window().outer() << ", expected " << centred(compactHeight());
    EXPECT_EQ(storedSetting("Graph"), "0");
}

TEST_F(WindowCase, RightClickOnFreeSurfaceTogglesChartAreaAndRemembersIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitFor([&] { return window().outer() == centred(fullHeight()); }));
    auto state = [&] {
        std::ostringstream text;
        text << "outer window " << window().outer() << ", Graph "
             << storedSetting("Graph").value_or("(missing)");
        return text.str();
    };

    // The program handles input in order: once an interval typed after a click is stored, the
    // click has been handled.
    auto typeInterval = [&](const QString& seconds) {
        click(place::kInterval);
        ASSERT_TRUE(window().pressKey(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(window().typeText(seconds));
        ASSERT_TRUE(waitFor([&] { return storedSetting("Seconds") == seconds.toStdString(); }));
    };

    // Right clicks over a label and over the chart change nothing.
    const std::pair<Rect, QString> clicks[] = {{place::kTempLabel, QStringLiteral("2")},
                                               {place::kChart, QStringLiteral("3")}};
    for (const auto& [control, interval] : clicks) {
        click(control, 3);
        ASSERT_NO_FATAL_FAILURE(typeInterval(interval));
        EXPECT_EQ(storedSetting("Graph"), "1") << "a right click over a control toggled";
    }

    rightClickFreeSurface();
    EXPECT_TRUE(waitFor([&] {
        return window().outer() == centred(compactHeight()) && storedSetting("Graph") == "0";
    })) << state();

    rightClickFreeSurface();
    EXPECT_TRUE(waitFor([&] {
        return window().outer() == centred(fullHeight()) && storedSetting("Graph") == "1";
    })) << state();
}

}  // namespace
}  // namespace quvo::e2e
