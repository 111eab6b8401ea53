// The line-chart control on its own: its settings' bounds and read-backs, its design state, the
// value tip and the picture it paints.

#include <gtest/gtest.h>
#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QImage>
#include <QPalette>
#include <QToolTip>
#include <QtTest/QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "widgets/chart_geometry.hpp"
#include "widgets/line_chart_view.hpp"

namespace quvo {
namespace {

// Colours in QRgb order, red in the third byte, without the alpha byte. An opaque red pixel reads
// 0xFFFF0000, so compare these only with rgbAt(), which strips the alpha.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;
constexpr QRgb kGrey = 0x808080;
constexpr QRgb kBlack = 0x000000;

// Reading moves the chart's current curve and point and leaves them moved, so check currentCurve()
// or currentPoint() before calling this. An index out of range selects 0, so the call would
// quietly answer for another place: with 2 curves, curve 2 reads curve 0.
double valueAt(LineChart& chart, int curve, int point) {
    chart.setCurrentCurve(curve);
    chart.setCurrentPoint(point);
    return chart.pointValue();
}

// Leaves the written place selected, so a setCurveName() right after it applies to the same curve.
void setValue(LineChart& chart, int curve, int point, double value) {
    chart.setCurrentCurve(curve);
    chart.setCurrentPoint(point);
    chart.setPointValue(value);
}

QRgb rgbAt(const QImage& image, QPoint at) {
    return image.pixel(at) & 0xFFFFFF;
}

TEST(LineChartTest, WritesAreBroughtWithinBoundsAndReadBack) {
    struct Case {
        const char* what;
        std::function<void(LineChart&)> write;
        std::function<double(const LineChart&)> read;
        double expected;
    };
    const auto value = [](double v) { return [v](LineChart& c) { c.setPointValue(v); }; };
    const auto readValue = [](const LineChart& c) { return c.pointValue(); };
    // Counts out of range stop at the nearest bound, 101 curves giving 100, but a current curve or
    // point out of range goes back to 0. With 2 curves, index 2 is already outside. Those cases
    // first select another index, so that 0 can't be just the initial state.
    const Case cases[] = {
        {"value 7.8", value(7.8), readValue, 7.8},
        {"value -3", value(-3), readValue, 0},
        {"value NaN", value(std::numeric_limits<double>::quiet_NaN()), readValue, 0},
        {"value 1e8", value(1e8), readValue, 1e7},
        {"value 1e7", value(1e7), readValue, 1e7},
        {"value +inf", value(std::numeric_limits<double>::infinity()), readValue, 1e7},
        {"max -5", [](LineChart& c) { c.setVerticalMax(-5); },
         [](const LineChart& c) { return c.verticalMax(); }, 0},
        {"max 2e7", [](LineChart& c) { c.setVerticalMax(20'000'000); },
         [](const LineChart& c) { return c.verticalMax(); }, 1e7},
        {"max 100", [](LineChart& c) { c.setVerticalMax(100); },
         [](const LineChart& c) { return c.verticalMax(); }, 100},
        {"divisions 0", [](LineChart& c) { c.setVerticalDivisions(0); },
         [](const LineChart& c) { return c.verticalDivisions(); }, 1},
        {"divisions 101", [](LineChart& c) { c.setVerticalDivisions(101); },
         [](const LineChart& c) { return c.verticalDivisions(); }, 100},
        {"decimals -1", [](LineChart& c) { c.setValueDecimals(-1); },
         [](const LineChart& c) { return c.valueDecimals(); }, 0},
        {"decimals 11", [](LineChart& c) { c.setValueDecimals(11); },
         [](const LineChart& c) { return c.valueDecimals(); }, 10},
        {"curves 0", [](LineChart& c) { c.setCurveCount(0); },
         [](const LineChart& c) { return c.curveCount(); }, 1},
        {"curves 101", [](LineChart& c) { c.setCurveCount(101); },
         [](const LineChart& c) { return c.curveCount(); }, 100},
        {"points 0", [](LineChart& c) { c.setPointCount(0); },
         [](const LineChart& c) { return c.pointCount(); }, 1},
        {"points 101", [](LineChart& c) { c.setPointCount(101); },
         [](const LineChart& c) { return c.pointCount(); }, 100},
        {"current curve 1", [](LineChart& c) { c.setCurrentCurve(1); },
         [](const LineChart& c) { return c.currentCurve(); }, 1},
        {"current curve 2", [](LineChart& c) { c.setCurrentCurve(1), c.setCurrentCurve(2); },
         [](const LineChart& c) { return c.currentCurve(); }, 0},
        {"current curve -1", [](LineChart& c) { c.setCurrentCurve(1), c.setCurrentCurve(-1); },
         [](const LineChart& c) { return c.currentCurve(); }, 0},
        {"current point 59", [](LineChart& c) { c.setCurrentPoint(59); },
         [](const LineChart& c) { return c.currentPoint(); }, 59},
        {"current point 60", [](LineChart& c) { c.setCurrentPoint(5), c.setCurrentPoint(60); },
         [](const LineChart& c) { return c.currentPoint(); }, 0},
        {"current point -1", [](LineChart& c) { c.setCurrentPoint(5), c.setCurrentPoint(-1); },
         [](const LineChart& c) { return c.currentPoint(); }, 0},
    };
    for (const Case& c : cases) {
        LineChart chart{"chart"};
        c.write(chart);
        EXPECT_EQ(c.read(chart), c.expected) << c.what;
    }

    LineChart chart{"chart"};
    chart.setPointValue(-0.0);
    // -0.0 == 0 holds, so an equality check would miss a kept sign; only the sign bit tells the
    // two apart.
    EXPECT_FALSE(std::signbit(chart.pointValue())) << "negative zero reads back as 0";
}

TEST(LineChartTest, StartsWithItsDesignSettings) {
    LineChart chart{"chart"};
    EXPECT_EQ(chart.curveCount(), 2);
    EXPECT_EQ(chart.pointCount(), 60);
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 60; ++p) {
            // The 45 lies above the vertical maximum of 10: values are stored whole, and only
            // their drawn height stops at the top line.
            EXPECT_EQ(valueAt(chart, c, p), (c == 0 && p == 2) ? 45 : 0) << c << "/" << p;
        }
    }
    EXPECT_EQ(chart.verticalMax(), 10);
    EXPECT_EQ(chart.verticalDivisions(), 10);
    EXPECT_EQ(chart.valueDecimals(), 3);
    EXPECT_EQ(chart.tipTemplate(), "${v}");
    // "电压0-100V 电流0-10A 实时曲线图" in GBK
    EXPECT_EQ(chart.title(),
              "\xB5\xE7\xD1\xB9"
              "0-100V "
              "\xB5\xE7\xC1\xF7"
              "0-10A "
              "\xCA\xB5\xCA\xB1\xC7\xFA\xCF\xDF\xCD\xBC");
}

TEST(LineChartTest, SettingThePresentCurveCountOnlyResetsTheCurrentCurve) {
    LineChart chart{"chart"};
    setValue(chart, 1, 59, 3.5);
    chart.setCurveName("b");
    chart.setCurveColor(0x123456);
    chart.setCurveCount(2);
    // Curve 1 was current, so this shows the reset although the count stayed 2.
    EXPECT_EQ(chart.currentCurve(), 0);
    EXPECT_EQ(valueAt(chart, 0, 2), 45);
    EXPECT_EQ(valueAt(chart, 1, 59), 3.5);
    // Name and colour belong to the current curve, and the valueAt() call just above selected
    // curve 1 again. Without it these lines would read curve 0.
    EXPECT_EQ(chart.curveName(), "b");
    EXPECT_EQ(chart.curveColor(), 0x123456u);
}

TEST(LineChartTest, CountChangesKeepTheDataThatStillFits) {
    LineChart chart{"chart"};
    setValue(chart, 1, 10, 7);
    chart.setCurveCount(3);
    EXPECT_EQ(valueAt(chart, 0, 2), 45);
    EXPECT_EQ(valueAt(chart, 1, 10), 7);
    EXPECT_EQ(valueAt(chart, 2, 59), 0) << "a new curve has every point";
    chart.setCurveCount(1);
    EXPECT_EQ(chart.curveCount(), 1);
    EXPECT_EQ(valueAt(chart, 0, 2), 45);

    // Point 50 doesn't exist among 30, so the selection has to fall back. The 45 at point 2 lies
    // below the cut and survives both count changes.
    chart.setCurrentPoint(50);
    chart.setPointCount(30);
    EXPECT_EQ(chart.currentPoint(), 0) << "the current point is gone";
    EXPECT_EQ(valueAt(chart, 0, 2), 45);
    chart.setPointCount(80);
    EXPECT_EQ(valueAt(chart, 0, 2), 45);
    EXPECT_EQ(valueAt(chart, 0, 79), 0);
}

TEST(LineChartTest, TipWritesTheValueWithTheChosenDecimalsIntoTheTemplate) {
    LineChart chart{"chart"};
    LineChartView view{nullptr, chart};
    EXPECT_EQ(chart.tipText(0, 2), "45.000");
    EXPECT_EQ(chart.tipText(1, 2), "0.000");
    // As a float, 7.8 is held as about 7.8000002. Rounding to 3 decimals gives 7.800 and to 1
    // decimal 7.8, so the error doesn't reach the tip.
    setValue(chart, 1, 59, static_cast<float>(7.8));  // as a sample arrives
    EXPECT_EQ(chart.tipText(1, 59), "7.800");
    chart.setValueDecimals(1);
    chart.setTipTemplate("I=${v} mA");
    EXPECT_EQ(chart.tipText(1, 59), "I=7.8 mA");
    EXPECT_EQ(chart.tipText(2, 0), "");
    EXPECT_EQ(chart.tipText(0, 60), "");
}

// Puts an exposed 680 by 235 window on screen for tests that need events and paints. The chart is
// declared before the view because the view's constructor takes it; members are destroyed in
// reverse, so the view goes first.
class ShownChartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(680, 235);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    LineChart chart{"chart"};
    LineChartView view{nullptr, chart};
};

TEST_F(ShownChartTest, RestingOnAMarkerShowsItsTip) {
    const QPoint marker = chart::snapped(view.pointPosition(0, 2));
    ASSERT_TRUE(view.markerAt(marker).has_value());
    EXPECT_EQ(view.markerAt(marker)->curve, 0);
    EXPECT_EQ(view.markerAt(marker)->point, 2);
    // Between two points on the zero line nothing answers.
    const QPointF left = view.pointPosition(1, 10);
    const QPointF right = view.pointPosition(1, 11);
    // The slots are about 10 pixels wide here, so the midpoint is some 5 pixels from either
    // marker, outside both hit areas.
    EXPECT_FALSE(view.markerAt(chart::snapped((left + right) / 2)).has_value());
    // Where both curves have a marker the one drawn on top answers.
    EXPECT_EQ(view.markerAt(chart::snapped(left))->curve, 1);

    // The event points one pixel right of and below the centre, so the pointer need not be exactly
    // on the point to get the tip.
    QHelpEvent help(QEvent::ToolTip, marker + QPoint(1, 1), view.mapToGlobal(marker));
    QApplication::sendEvent(&view, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("45.000"));
    QToolTip::hideText();
}

TEST_F(ShownChartTest, EveryWriteRepaintsOnceCoalesced) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    view.installEventFilter(&counter);
    // Drains the paints caused by showing the window, so the count starts from a view at rest.
    QApplication::processEvents();
    counter.paints = 0;

    // The list also holds writes that change nothing in the picture, such as setting the 2 curves
    // and 60 points already there. Those have to repaint too.
    const std::function<void()> writes[] = {
        [&] { chart.setPointValue(3); },        [&] { chart.setCurrentPoint(4); },
        [&] { chart.setCurrentCurve(1); },      [&] { chart.setCurveColor(0xFF); },
        [&] { chart.setCurveName("x"); },       [&] { chart.setCurveCount(2); },
        [&] { chart.setPointCount(60); },       [&] { chart.setVerticalMax(100); },
        [&] { chart.setVerticalDivisions(5); }, [&] { chart.setValueDecimals(2); },
        [&] { chart.setTipTemplate("t"); },
    };
    for (const auto& write : writes) {
        write();
        QApplication::processEvents();
        EXPECT_EQ(counter.paints, 1);
        counter.paints = 0;
    }
    // A whole scroll of both curves between two passes of the event loop: one repaint.
    for (int c = 0; c < 2; ++c) {
        for (int p = 0; p < 60; ++p) {
            // Each call makes three writes, two selections and a value, so 2 * 60 * 3 = 360 writes
            // must end in a single paint.
            setValue(chart, c, p, p);
        }
    }
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST(LineChartPictureTest, FrameGridAndLabelsOnTheWindowFace) {
    LineChart chart{"chart"};
    LineChartView view{nullptr, chart};
    view.resize(680, 235);
    const QImage image = view.grab().toImage();
    const QRect plot = view.plotRect();
    const int midX = (plot.left() + plot.right()) / 2 + 1;  // off the point markers' columns
    const int midY = (plot.top() + plot.bottom()) / 2;

    EXPECT_EQ(rgbAt(image, {2, 2}), view.palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    // With 10 divisions, step 5 falls on midY; 3 rows lower the sample is clear of its grid line.
    EXPECT_EQ(rgbAt(image, {plot.left(), midY + 3}), kBlack) << "vertical axis";
    EXPECT_EQ(rgbAt(image, {plot.right(), midY + 3}), kBlack) << "right line";
    EXPECT_EQ(rgbAt(image, {midX, plot.top()}), kBlack) << "top line";

    for (int k = 1; k < chart.verticalDivisions(); ++k) {
        const int y = chart::stepY(plot, k, chart.verticalDivisions());
        int grey = 0;
        int other = 0;
        // The scan starts 60 pixels in because the first curve climbs to its 45 at point 2 and is
        // back at 0 by point 3, about 3.5 slots or under 40 pixels from the left. There it crosses
        // the step lines.
        for (int x = plot.left() + 60; x < plot.right() - 10; ++x) {
            const QRgb rgb = rgbAt(image, {x, y});
            grey += rgb == kGrey;
            // The pixel two rows higher serves as the background sample, so the gaps between dots
            // don't count as foreign.
            other += rgb != kGrey && rgb != rgbAt(image, {x, y - 2});
        }
        EXPECT_GT(grey, (plot.width() - 70) / 3) << "dotted grey line at step " << k;
        EXPECT_EQ(other, 0) << "nothing but grey dots and background at step " << k;
        EXPECT_NE(rgbAt(image, {midX, y - 2}), kGrey);
    }

    // A black label left of every step, and nothing black that far left between steps.
    const auto blackIn = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y) {
            for (int x = 5; x < plot.left() - chart::kTickLength; ++x) {
                // Smoothed text is rarely pure black, so anything darker than 96 of 255 counts.
                // The columns end before the tick marks, which could otherwise pass for a label.
                if (qGray(image.pixel(x, y)) < 96) {
                    return true;
                }
            }
        }
        return false;
    };
    for (int k = 0; k <= chart.verticalDivisions(); ++k) {
        const int y = chart::stepY(plot, k, chart.verticalDivisions());
        EXPECT_TRUE(blackIn(y - 3, y + 3)) << "label of step " << k;
    }
}

TEST(LineChartPictureTest, CurvesInTheirColoursWithTheLaterOnTop) {
    LineChart chart{"chart"};
    LineChartView view{nullptr, chart};
    view.resize(680, 235);
    setValue(chart, 0, 20, 3);  // red alone
    setValue(chart, 0, 30, 6);  // both at 6: green over red
    setValue(chart, 1, 30, 6);
    const QImage image = view.grab().toImage();
    const QRect plot = view.plotRect();
    const double height = plot.bottom() - plot.top();
    // Computed from the plot rectangle instead of asking pointPosition(), so a placement error in
    // the view shows up. 60 and 10 are the default point count and maximum: point 20 at 3 lies
    // 20.5 / 60 across and 3 / 10 up.
    const auto expectedAt = [&](int point, double value) {
        return QPointF(plot.left() + (point + 0.5) * (plot.right() - plot.left()) / 60,
                       plot.bottom() - value / 10 * height);
    };

    const QPoint red = chart::snapped(expectedAt(20, 3));
    EXPECT_EQ(rgbAt(image, red), kRed);
    // A marker is centred on the corner between four pixels; this one lies diagonally opposite the
    // pixel checked before.
    EXPECT_EQ(rgbAt(image, red - QPoint(1, 1)), kRed);
    const QPoint both = chart::snapped(expectedAt(30, 6));
    EXPECT_EQ(rgbAt(image, both), kGreen);
    EXPECT_EQ(rgbAt(image, both - QPoint(1, 1)), kGreen);
    // The design's 45 of the first curve sits on the top line.
    EXPECT_EQ(rgbAt(image, chart::snapped(expectedAt(2, 10))), kRed);
    // Straight lines from point to point: halfway between 20 and 21 the red line is at half of 3.
    // (The line is smoothed, so its pixels are mostly, not purely, red.)
    const QColor between =
        image.pixelColor(chart::snapped((expectedAt(20, 3) + expectedAt(21, 0)) / 2));
    // At 1.5 the sample lies midway between the lines of steps 1 and 2, so no grid dots mix into
    // the colour.
    EXPECT_GT(between.red(), 200);
    EXPECT_LT(between.green(), 160);
    EXPECT_LT(between.blue(), 160);
}

TEST(LineChartPictureTest, NoScalePutsEveryPointOnTheTopLine) {
    LineChart chart{"chart"};
    LineChartView view{nullptr, chart};
    view.resize(680, 235);
    chart.setVerticalMax(0);
    const QImage image = view.grab().toImage();
    const QRect plot = view.plotRect();
    // The first point, the one holding 45 and the last. With a maximum of 0 the height doesn't
    // depend on the value, so both curves coincide on the top line and the later, green one covers
    // the red.
    for (int p : {0, 2, 59}) {
        EXPECT_EQ(view.pointPosition(1, p).y(), plot.top());
        EXPECT_EQ(rgbAt(image, chart::snapped(view.pointPosition(1, p))), kGreen);
    }
}

}  // namespace
}  // namespace quvo
