// The README's pictures of the window, made from a real run: scripts/screenshots runs this case
// with QUVO_PICTURES_DIR set. ctest leaves it out.

#include <QDir>
#include <cmath>
#include <cstdio>
#include <thread>

#include "meter_case.hpp"

namespace quvo::e2e {
namespace {

// A reading as the meter sends it: 0-9.9999 V and 0-9.999 mA.
Frame readingFrame(double volts, double milliamps) {
    char v[8];
    char i[8];
    std::snprintf(v, sizeof v, "%05d", static_cast<int>(std::lround(volts * 10000)));
    std::snprintf(i, sizeof i, "%05d", static_cast<int>(std::lround(milliamps * 1000)));
    return makeFrame({.start = 160, .range = 16, .volts = v, .amps = i, .tenths = "264"});
}

using Pictures = MeterCase;

TEST_F(Pictures, ForReadme) {
    const QString folder = qEnvironmentVariable("QUVO_PICTURES_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "QUVO_PICTURES_DIR names the folder for the pictures";
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    writeSettings(settingsText({}, std::pair{1, line().slavePath()}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    line().stream(readingFrame(5, 4));
    click(place::kTimers);  // connects and runs the clock
    ASSERT_TRUE(waitForIndicator(shade::kConnected)) << indicator();

    // A slow swing of both readings, long enough for the chart to draw both curves.
    for (int step = 0; step < 200; ++step) {
        const double t = step / 5.0;
        line().stream(
            readingFrame(5.2 + 1.6 * std::sin(t / 2.5), 4.1 + 2.2 * std::sin(t / 1.7 + 1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    auto save = [&](const QString& name) {
        const std::optional<Rect> outer = window().outer();
        ASSERT_TRUE(outer);
        const QImage screen = desktop().captureScreen();
        ASSERT_FALSE(screen.isNull());
        const QString path = folder + QLatin1Char('/') + name;
        ASSERT_TRUE(screen.copy(outer->x, outer->y, outer->width, outer->height).save(path));
        std::printf("%s\n", qPrintable(path));
    };
    save(QStringLiteral("window-full.png"));
    rightClickFreeSurface();
    ASSERT_TRUE(waitFor([&] { return outerHeight() == compactHeight(); }));
    save(QStringLiteral("window-compact.png"));
}

}  // namespace
}  // namespace quvo::e2e
