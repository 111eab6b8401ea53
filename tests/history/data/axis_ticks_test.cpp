// The axes' marks: clock steps a reader expects at every zoom, and their labels.

#include <gtest/gtest.h>

#include "history/data/axis_ticks.hpp"

namespace quvo::history {
namespace {

constexpr std::int64_t kS = 1000;
constexpr std::int64_t kMin = 60 * kS;
constexpr std::int64_t kH = 60 * kMin;
// 15 March 2021, 00:00 on the file's clock.
constexpr std::int64_t kDay = 18701LL * 86400 * 1000;

TEST(AxisTicks, TimeStepsAreClockStepsAtEveryZoom) {
    struct Row {
        double span;
        std::int64_t step;
    };
    // 1400 pixels, marks at least 90 apart: at most 15 of them.
    const Row rows[] = {
        {1.0 * kS, 100},     {10.0 * kS, kS},          {60.0 * kS, 5 * kS},
        {10.0 * kMin, kMin}, {1.0 * kH, 5 * kMin},     {6.0 * kH, 30 * kMin},
        {24.0 * kH, 2 * kH}, {7 * 24.0 * kH, 12 * kH}, {30 * 24.0 * kH, 2 * 24 * kH},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(timeStep(row.span, 1400, 90), row.step) << row.span;
    }
}

TEST(AxisTicks, MarksSitOnWholeStepsWithClockLabels) {
    const auto ticks = timeTicks(kDay + 11 * kH + 7 * kMin, kDay + 12 * kH + 1 * kMin, 1400);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().label, QStringLiteral("11:10"));
    EXPECT_EQ(ticks.back().label, QStringLiteral("12:00"));
    const auto fine = timeTicks(kDay + 11 * kH + 2.25 * kS, kDay + 11 * kH + 3.05 * kS, 1400);
    ASSERT_FALSE(fine.empty());
    EXPECT_EQ(fine.front().label, QStringLiteral("11:00:02.3"));
    // Midnight shows the date of the day that begins.
    const auto days = timeTicks(kDay + 20 * kH, kDay + 28 * kH, 1400);
    const bool midnight = std::any_of(days.begin(), days.end(), [](const Tick& t) {
        return t.label == QStringLiteral("2021-03-16");
    });
    EXPECT_TRUE(midnight);
}

TEST(AxisTicks, ValueStepsAndDurations) {
    EXPECT_DOUBLE_EQ(valueStep(0, 10, 5), 2);
    EXPECT_DOUBLE_EQ(valueStep(10, 15, 6), 1);
    EXPECT_DOUBLE_EQ(valueStep(0, 0.003, 4), 0.001);
    const auto ticks = valueTicks(-0.5, 0.5, 4);
    ASSERT_EQ(ticks.size(), 3u);  // -0.5, 0 and 0.5
    EXPECT_EQ(ticks[1].label, QStringLiteral("0.0"));
    EXPECT_EQ(durationText(4500), QStringLiteral("4.500 s"));
    EXPECT_EQ(durationText(3 * kH + 5 * kMin + 9 * kS), QStringLiteral("3 h 05 min 09 s"));
}

}  // namespace
}  // namespace quvo::history
