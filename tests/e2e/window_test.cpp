// The window as a user meets it: first start, the remembered chart-area choice, Esc.

#include <algorithm>
#include <sstream>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

const QString kCaption = QStringLiteral("QUVO_TA & QUVO_TBHigh Precision Digital Meter v2.0.5");

// Outer rectangle of a window centred as a full-height window, frame included.
Rect centred(int height) {
    // The vertical place comes from kFullHeight whatever height is passed, so both window sizes
    // are expected with the same top edge.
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

    // Compared byte for byte, so key order and the CRLF line ends count as well.
    const std::string defaults =
        "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=1\r\nGraph=1\r\nNote=QUVO_T\r\n";
    EXPECT_EQ(readBytes(settingsPath()), defaults);

    // Esc closes the window even with the text cursor in the interval box, and nothing is saved.
    click(place::kInterval);
    ASSERT_TRUE(window().pressKey(QStringLiteral("Escape")));
    // Waiting for the exit first makes the second read see the file after anything written on
    // closing.
    EXPECT_EQ(waitForExit(), 0) << "Esc must end the program with exit code 0";
    EXPECT_EQ(readBytes(settingsPath()), defaults);
}

TEST_F(WindowCase, StoredCompactChoiceOpensCompactWhereTheFullWindowWouldStart) {
    // Has to be in place before the start, since the program opens in the size stored here.
    writeSettings(settingsText({{"Graph", "0"}}));
    ASSERT_NO_FATAL_FAILURE(startProgram());

    EXPECT_TRUE(waitFor([&] { return window().outer() == centred(compactHeight()); }))
        << "outer window " << window().outer() << ", expected " << centred(compactHeight());
    EXPECT_EQ(storedSetting("Graph"), "0");
}

TEST_F(WindowCase, RightClickOnFreeSurfaceTogglesChartAreaAndRemembersIt) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitFor([&] { return window().outer() == centred(fullHeight()); }));
    // The text is built only when a check fails, so it shows the window and the file as they are
    // after the wait has run out.
    auto state = [&] {
        std::ostringstream text;
        text << "outer window " << window().outer() << ", Graph "
             << storedSetting("Graph").value_or("(missing)");
        return text.str();
    };

    // The program handles input in order: once an interval typed after a click is stored, the
    // click has been handled.
    auto typeInterval = [&](const QString& seconds) {
        // ctrl+a selects the old text so that the new one replaces it. Each call needs a value
        // other than the stored one, here 2 and then 3 after the default 1; otherwise the wait
        // would end at once and prove nothing about the click before it.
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
        // One read is enough: typeInterval has already shown that the click was handled.
        EXPECT_EQ(storedSetting("Graph"), "1") << "a right click over a control toggled";
    }

    rightClickFreeSurface();
    // Window size and stored value may change at different moments, so both are waited for
    // together.
    EXPECT_TRUE(waitFor([&] {
        return window().outer() == centred(compactHeight()) && storedSetting("Graph") == "0";
    })) << state();

    rightClickFreeSurface();
    EXPECT_TRUE(waitFor([&] {
        return window().outer() == centred(fullHeight()) && storedSetting("Graph") == "1";
    })) << state();
}

// The bounding box of the pixels that differ between two screens outside `except`; nothing when
// none does.
std::optional<Rect> changedOutside(const QImage& before, const QImage& after, const Rect& except) {
    // The box starts inside out, so the first differing pixel sets all four edges, and right stays
    // -1 if there is none. The loops run over the size of after, so before must be at least as
    // large.
    int left = after.width(), top = after.height(), right = -1, bottom = -1;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const bool inside = x >= except.x && x < except.x + except.width && y >= except.y &&
                                y < except.y + except.height;
            if (!inside && before.pixel(x, y) != after.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

TEST_F(WindowCase, EachComboBoxOpensItsListBelowItsFieldWithinTheDesignsHeight) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    struct Combo {
        const char* name;
        Rect field;
        int clickX;  // the baud box's field takes typing; its arrow opens the list
    };
    // Fields are in client coordinates. The clicks for port and parity hit the middle, 8 + 40 / 2
    // = 28 and 51 + 64 / 2 = 83; the one for baud, 107, falls near the right end of 51 to 114.
    const Combo combos[] = {{"port (串口号)", {8, 30, 40, 20}, 28},
                            {"parity (校验组合框)", {51, 9, 64, 20}, 83},
                            {"baud (波特率)", {51, 30, 64, 20}, 107}};
    constexpr int kFieldAndList = 160;
    for (const Combo& combo : combos) {
        const std::optional<Rect> client = window().client();
        ASSERT_TRUE(client);
        // The captures show the whole screen, so the field is moved to screen coordinates, while
        // the click below takes client ones.
        const Rect field{client->x + combo.field.x, client->y + combo.field.y, combo.field.width,
                         combo.field.height};
        const QImage closed = desktop().captureScreen();
        ASSERT_TRUE(window().click(combo.clickX, combo.field.y + combo.field.height / 2));
        std::optional<Rect> list;
        // The list is up once the screen beyond the field has changed and stays so.
        EXPECT_TRUE(waitFor([&] {
            const std::optional<Rect> now =
                changedOutside(closed, desktop().captureScreen(), field);
            // Two captures in a row must give the same box, so a list still being drawn is not
            // measured.
            const bool steady = now && list && *now == *list;
            list = now;
            return steady;
        })) << combo.name
            << ": no list opened";
        if (list) {
            EXPECT_GE(list->y, field.y + field.height) << combo.name << ": list " << *list;
            // Measured from the top of the field: with a field 20 high and a list right below it,
            // the list may take 140 pixels and must exceed 40.
            EXPECT_LE(list->y + list->height - field.y, kFieldAndList)
                << combo.name << ": list " << *list << ", field " << field;
            EXPECT_GT(list->height, 2 * field.height) << combo.name << ": list " << *list;
        }
        click(place::kFreeSurface);  // a click beside an open list closes it
        std::optional<Rect> left;
        // The screen must match the capture from before the click again; a list left open would
        // spoil the reference for the next box.
        EXPECT_TRUE(waitFor([&] {
            left = changedOutside(closed, desktop().captureScreen(), field);
            return !left.has_value();
        })) << combo.name
            << ": the list did not close: " << left;
    }
    EXPECT_EQ(program().state(), QProcess::Running);
}

TEST_F(WindowCase, TheCompactWindowShowsNothingOfTheRangeRow) {
    writeSettings(settingsText({{"Graph", "0"}}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitFor([&] { return outerHeight() == compactHeight(); })) << window().outer();
    const QImage client = window().capture();
    ASSERT_FALSE(client.isNull());
    EXPECT_LE(client.height(), kRangeRowTop);
    int inked = 0;
    for (int y = std::max(0, client.height() - 16); y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            const QRgb p = client.pixel(x, y);
            // One strong channel with two weak ones picks out coloured ink. White and grey do not
            // count, as their channels are equal: (255, 255, 255) is neither red nor blue.
            const bool red = qRed(p) > 160 && qGreen(p) < 100 && qBlue(p) < 100;
            const bool blue = qBlue(p) > 160 && qRed(p) < 100 && qGreen(p) < 100;
            inked += red || blue ? 1 : 0;
        }
    }
    EXPECT_EQ(inked, 0) << "red or blue pixels in the bottom 16 rows of the compact window";
}

}  // namespace
}  // namespace quvo::e2e
