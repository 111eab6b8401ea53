// The chart's placement rules as pure functions: step labels, step rows, slots and heights.

#include <gtest/gtest.h>

#include "widgets/chart_geometry.hpp"

namespace quvo::chart {
namespace {

TEST(ChartGeometryTest, StepValuesAreWholeNumbersRoundedHalfUp) {
    struct Case {
        int k, max, divisions, expected;
    };
    const Case cases[] = {
        {1, 10, 10, 1},
        {10, 10, 10, 10},
        {3, 100, 10, 30},
        {0, 100, 10, 0},
        {1, 10, 3, 3},
        {2, 10, 3, 7},
        {1, 5, 2, 3},
        {1, 1, 2, 1},
        {1, 1, 4, 0},
        {100, 10'000'000, 100, 10'000'000},
        {1, 10'000'000, 3, 3'333'333},
        {2, 10'000'000, 3, 6'666'667},
        {7, 0, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepValue(c.k, c.max, c.divisions), c.expected)
            << c.k << " x " << c.max << " / " << c.divisions;
    }
}

TEST(ChartGeometryTest, StepRowsCutThePlotHeightEvenlyInWholePixels) {
    const QRect plot(QPoint(30, 5), QPoint(630, 205));  // 200 pixels high
    EXPECT_EQ(stepY(plot, 0, 10), 205);
    EXPECT_EQ(stepY(plot, 5, 10), 105);
    EXPECT_EQ(stepY(plot, 10, 10), 5);
    EXPECT_EQ(stepY(plot, 1, 3), 138);  // 66.7 pixels up
    EXPECT_EQ(stepY(plot, 2, 3), 72);
}

TEST(ChartGeometryTest, PointsSitInTheMiddleOfEqualSlots) {
    const QRect plot(QPoint(30, 5), QPoint(630, 205));  // 600 pixels wide
    EXPECT_DOUBLE_EQ(slotCentreX(plot, 0, 60), 35);
    EXPECT_DOUBLE_EQ(slotCentreX(plot, 2, 60), 55);
    EXPECT_DOUBLE_EQ(slotCentreX(plot, 59, 60), 625);
    EXPECT_DOUBLE_EQ(slotCentreX(plot, 0, 1), 330);
}

TEST(ChartGeometryTest, HeightsAreProportionalAndStopAtTheTopLine) {
    const QRect plot(QPoint(30, 5), QPoint(630, 205));
    struct Case {
        double value;
        int max;
        double expectedY;
    };
    const Case cases[] = {
        {0, 10, 205},
        {5, 10, 105},
        {8, 100, 189},
        {5, 100, 195},
        {10, 10, 5},
        {45, 10, 5},
        {1e7, 10, 5},
        {0.5, 1, 105},
        // No scale at all: every value is at or above it.
        {0, 0, 5},
        {3, 0, 5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(pointY(plot, c.value, c.max), c.expectedY) << c.value << " of " << c.max;
    }
}

TEST(ChartGeometryTest, LabelsAreThinnedOnlyWhenStepsAreCloserThanALine) {
    EXPECT_EQ(labelStride(10, 200, 16), 1);
    EXPECT_EQ(labelStride(12, 200, 16), 1);
    EXPECT_EQ(labelStride(13, 200, 16), 2);
    EXPECT_EQ(labelStride(100, 200, 16), 8);
}

TEST(ChartGeometryTest, PlotLeavesRoomForLabelsInsideTheVisibleChart) {
    const int labelWidth = 21;
    const int textHeight = 15;
    const QRect plot = plotRect(QSize(680, 235), labelWidth, textHeight);
    // The window cuts off the chart's first five columns; the widest label must start after them.
    EXPECT_GE(plot.left() - kTickLength - kLabelGap - labelWidth, 5);
    // The labels of the top and bottom lines and the markers on them stay inside.
    EXPECT_GE(plot.top() - textHeight / 2, 0);
    EXPECT_GE(plot.top() - kMarkerSize / 2, 0);
    EXPECT_LE(plot.bottom() + (textHeight + 1) / 2, 234);
    EXPECT_LE(plot.right() + kMarkerSize / 2, 679);
    // Most of the chart is plot.
    EXPECT_GT(plot.width(), 600);
    EXPECT_GT(plot.height(), 200);

    const QRect tiny = plotRect(QSize(10, 10), labelWidth, textHeight);
    EXPECT_GE(tiny.right() - tiny.left(), 1);
    EXPECT_GE(tiny.bottom() - tiny.top(), 1);
}

TEST(ChartGeometryTest, MarkersAreCentredOnTheSnappedPoint) {
    const QPointF point(100.4, 49.6);
    EXPECT_EQ(snapped(point), QPoint(100, 50));
    const QRect marker = markerRect(point);
    EXPECT_EQ(marker.size(), QSize(kMarkerSize, kMarkerSize));
    EXPECT_EQ(marker.left() + marker.right() + 1, 200);  // symmetric around the corner 100
    EXPECT_EQ(marker.top() + marker.bottom() + 1, 100);
    EXPECT_TRUE(markerHitRect(point).contains(marker));
}

}  // namespace
}  // namespace quvo::chart
