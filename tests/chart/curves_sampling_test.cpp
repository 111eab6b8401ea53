// The chart as the program drives it: the curve set, the three ranges, the once-a-second range
// choice and samples, the scrolling, and what that puts on the screen.

#include <gtest/gtest.h>
#include <QImage>
#include <QRadioButton>
#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "text/gbk.hpp"
#include "widgets/chart_geometry.hpp"
#include "widgets/control_views.hpp"
#include "widgets/line_chart_view.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

// These are Qt's colours, with red in the high byte. The chart's own curve colours have red in the
// low byte, so the voltage curve's 0x0000FF appears on the screen as kRed.
constexpr QRgb kRed = 0xFF0000;
constexpr QRgb kGreen = 0x00FF00;

class ChartTest : public ::testing::Test {
  protected:
    Controls& c() { return f.c(); }
    LineChart& chart() { return f.c().曲线图控件1; }
    LineChartView& view() { return *viewOf<LineChartView>(&f.window(), f.c().曲线图控件1); }

    // Reading a point moves the chart's current curve and current point, so a test that checks
    // what the program left current must do so before it calls this or curve().
    double valueAt(int curve, int point) {
        chart().setCurrentCurve(curve);
        chart().setCurrentPoint(point);
        return chart().pointValue();
    }
    void setValue(int curve, int point, double value) {
        chart().setCurrentCurve(curve);
        chart().setCurrentPoint(point);
        chart().setPointValue(value);
    }
    std::vector<double> curve(int index) {
        std::vector<double> points;
        for (int p = 0; p < chart().pointCount(); ++p) {
            points.push_back(valueAt(index, p));
        }
        return points;
    }
    // The sampler takes its values from the text of the two readouts, so setting them and calling
    // the timer's handler makes one full second of the chart without any waiting.
    void tick(const char* volts, const char* milliamperes) {
        c().电压显示框.setText(volts);
        c().电流显示框.setText(milliamperes);
        f.window().sampler().onChartTimer();
    }
    // The range in force: the checked buttons, and the scale that goes with them.
    std::string range() {
        // For example, "100/10/10" means that only the first button is checked, the scale ends at
        // 10 and has 10 divisions.
        const std::string checks = std::to_string(c().单选框1.checked()) +
                                   std::to_string(c().单选框2.checked()) +
                                   std::to_string(c().单选框3.checked());
        return checks + "/" + std::to_string(chart().verticalMax()) + "/" +
               std::to_string(chart().verticalDivisions());
    }

    // Where a value of `point` must be drawn, from the plot's frame alone.
    QPoint expectedPixel(int point, double value) {
        const QRect plot = view().plotRect();
        // The width is split into sixty equal slots and a point lies in the middle of its own:
        // point 59 is at 59.5/60 of the width, not on the right edge.
        const double x = plot.left() + (point + 0.5) * (plot.right() - plot.left()) / 60;
        // Rows grow downwards, so the value is taken off the bottom: 5 on a scale to 10 lies half
        // way up.
        const double y =
            plot.bottom() - value / chart().verticalMax() * (plot.bottom() - plot.top());
        return chart::snapped(QPointF(x, y));
    }
    // The mask drops the alpha byte, without which no pixel would equal the two colour constants.
    QRgb pixel(const QImage& image, QPoint at) { return image.pixel(at) & 0xFFFFFF; }
    int redPixelsAbove(const QImage& image, int row) {
        int count = 0;
        for (int y = 0; y < row; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += pixel(image, {x, y}) == kRed;
            }
        }
        return count;
    }

    WindowFixture f;
};

const char* const kRange1 = "100/10/10";
const char* const kRange2 = "010/100/10";
const char* const kRange3 = "001/100/10";

TEST_F(ChartTest, StartUpNamesAndColoursTheCurvesAndKeepsTheDesignPoints) {
    const ProgramState& s = f.state();
    EXPECT_EQ(s.curveColors, (std::vector<std::uint32_t>{0x0000FF, 0x00FF00}));
    EXPECT_EQ(s.curveNames, (std::vector<Text>{gbkFromUtf8("电压"), gbkFromUtf8("电流")}));
    EXPECT_EQ(s.curveSamples, (std::vector<float>{0, 0}));
    EXPECT_EQ(range(), kRange1);
    chart().setCurrentCurve(0);
    // The names are held as GBK bytes, spelled out here so that the check does not depend on the
    // conversion used above.
    EXPECT_EQ(chart().curveName(), "\xB5\xE7\xD1\xB9");
    EXPECT_EQ(chart().curveColor(), 0x0000FFu);
    chart().setCurrentCurve(1);
    EXPECT_EQ(chart().curveName(), "\xB5\xE7\xC1\xF7");
    EXPECT_EQ(chart().curveColor(), 0x00FF00u);
    // The design's 45 lies far above range 1's top of 10; start-up keeps it as it is, and the
    // later tests use it as a marker.
    EXPECT_EQ(valueAt(0, 2), 45);
    EXPECT_EQ(chart().tipText(0, 2), "45.000");
}

TEST_F(ChartTest, SetUpCurvesRenewsTablesAndCurveLooksButNoPoint) {
    // The curves get different values at each point, 0 to 59 and 100 down to 41, so a lost, moved
    // or swapped point would show.
    for (int p = 0; p < 60; ++p) {
        setValue(0, p, p);
        setValue(1, p, 100 - p);
    }
    // The loop ended on curve 1, so the wrong colour and name go to that curve and set-up has to
    // replace them.
    chart().setCurveColor(0x123456);
    chart().setCurveName("x");
    f.state().curveSamples = {3, 4};
    f.state().curveNames = {"a"};

    f.window().curves().setUpCurves();

    EXPECT_EQ(f.state().curveSamples, (std::vector<float>{0, 0}));
    EXPECT_EQ(f.state().curveNames.size(), 2u);
    EXPECT_EQ(chart().curveCount(), 2);
    // This has to come before the loop below, which changes the current curve.
    EXPECT_EQ(chart().currentCurve(), 1) << "left on the last curve it set";
    EXPECT_EQ(chart().curveColor(), 0x00FF00u);
    EXPECT_EQ(chart().curveName(), gbkFromUtf8("电流"));
    for (int p = 0; p < 60; ++p) {
        EXPECT_EQ(valueAt(0, p), p);
        EXPECT_EQ(valueAt(1, p), 100 - p);
    }
}

TEST_F(ChartTest, RangeOperationsSetButtonsAndScale) {
    struct Case {
        int range;
        const char* expected;
    };
    // The list goes through each range and asks for range 1 twice running, since choosing the
    // range already in force must also reset the divisions and the samples.
    const Case cases[] = {{2, kRange2}, {3, kRange3}, {1, kRange1}, {1, kRange1}, {3, kRange3}};
    for (const Case& k : cases) {
        // Values that no range uses are put in first, so the checks pass only if selectRange
        // writes the divisions and the samples itself.
        chart().setVerticalDivisions(4);
        f.state().curveSamples = {5, 6};
        f.window().curves().selectRange(k.range);
        EXPECT_EQ(range(), k.expected) << "range " << k.range;
        EXPECT_EQ(f.state().curveSamples, (std::vector<float>{0, 0})) << "range " << k.range;
        EXPECT_EQ(valueAt(0, 2), 45) << "points are kept";
    }
    // A real click on a button runs its range, also on the one already in force.
    c().单选框2.click();
    EXPECT_EQ(range(), kRange2);
    c().单选框2.click();
    EXPECT_EQ(range(), kRange2);
}

// A voltage above 10 leads to range 2 and a current above 10 to range 3, the current winning when
// both are. In range 2 the current is stored tenfold, so 3.2 becomes 32. Nothing leads back to
// range 1 by itself, and negative or unreadable texts are stored as 0.
TEST_F(ChartTest, EachTickChoosesTheRangeAndTakesTheSamples) {
    struct Case {
        int startRange;  // 23: both buttons 2 and 3 checked
        const char* volts;
        const char* milliamperes;
        const char* expectedRange;
        float newestVolts;
        float newestCurrent;
    };
    const Case cases[] = {
        {1, "10", "10", kRange1, 10, 10},
        {1, "10.0000001", "0", kRange1, 10, 0},  // single precision makes it exactly 10
        {1, "10.000001", "0", kRange2, 10.000001f, 0},
        {1, "12.5", "3.2", kRange2, 12.5, 32},
        {1, "12.5", "42", kRange3, 12.5, 42},
        {1, "5", "42", kRange3, 5, 42},
        {3, "5", "3", kRange3, 5, 3},
        {3, "12", "4", kRange2, 12, 40},
        {2, "5", "3", kRange2, 5, 30},
        {2, "5", "10.000001", kRange3, 5, 10.000001f},
        {1, "12", "0", kRange2, 12, 0},  // the user chose range 1 while the voltage is high
        {1, "5", "-3", kRange1, 5, 0},
        {1, "-12", "-30", kRange1, 0, 0},
        {1, "7.8", "abc", kRange1, 7.8f, 0},
        {23, "5", "3", "011/100/10", 5, 3},
    };
    for (const Case& k : cases) {
        // Each case sets its own start, so none depends on the range the one before it left. For
        // 23, range 2 is chosen and button 3 is then checked as well; the tick leaves both checked
        // and stores the current unscaled, as range 3 does.
        f.window().curves().selectRange(k.startRange == 23 ? 2 : k.startRange);
        if (k.startRange == 23) {
            c().单选框3.setChecked(1);
        }
        tick(k.volts, k.milliamperes);
        const std::string what = std::string(k.volts) + " V, " + k.milliamperes + " mA";
        EXPECT_EQ(range(), k.expectedRange) << what;
        // The newest sample is the last point, 59. Samples are single precision, so the expected
        // float is widened to double and must match exactly.
        EXPECT_EQ(valueAt(0, 59), static_cast<double>(k.newestVolts)) << what;
        EXPECT_EQ(valueAt(1, 59), static_cast<double>(k.newestCurrent)) << what;
    }
}

TEST_F(ChartTest, SamplesMoveOnePlaceLeftPerTickAndLeaveAfterSixty) {
    // Design value 45 at the third point: gone after three ticks.
    tick("0", "0");
    EXPECT_EQ(valueAt(0, 1), 45);
    tick("0", "0");
    EXPECT_EQ(valueAt(0, 0), 45);

    tick("7.8", "2");
    // The sample went through single precision, so the search below needs 7.8 rounded the same
    // way; the double 7.8 would never be found.
    const double volts = static_cast<float>(7.8);
    EXPECT_EQ(chart().tipText(0, 59), "7.800");
    const std::vector<double> afterThree = curve(0);
    EXPECT_EQ(std::count(afterThree.begin(), afterThree.end(), 45), 0);

    const auto placeOf = [](const std::vector<double>& points, double value) {
        const auto found = std::find(points.begin(), points.end(), value);
        return found == points.end() ? -1 : static_cast<int>(found - points.begin());
    };
    // The tick before this loop put 7.8 at point 59. After t more ticks it is at 59 - t: at point
    // 0 when t is 59, and gone when t is 60. Later voltages pass 10 and change the range, which
    // must not alter stored samples.
    for (int t = 1; t <= 60; ++t) {
        tick(std::to_string(t).c_str(), "0");
        const std::vector<double> voltage = curve(0);
        const int expected = t <= 59 ? 59 - t : -1;
        ASSERT_EQ(placeOf(voltage, volts), expected) << "tick " << t;
        ASSERT_EQ(placeOf(curve(1), 2), expected) << "tick " << t;
        // Every sample keeps its value on the way: the newest two are this tick's and the last.
        ASSERT_EQ(voltage[59], t);
        // At the first tick point 58 still holds the 7.8 from before the loop.
        if (t >= 2) {
            ASSERT_EQ(voltage[58], t - 1);
        }
    }
}

TEST_F(ChartTest, ScrollingCarriesThroughShiftPair) {
    setValue(1, 0, 6);
    setValue(1, 1, 9);
    tick("1", "2");
    // The last pass read curve 2's first point and copied it on.
    EXPECT_EQ(f.state().shiftPair[0], 6);
    EXPECT_EQ(f.state().shiftPair[1], 6);
    // The 9 has moved from point 1 to point 0, and the 6 it replaced is left only in the pair.
    EXPECT_EQ(valueAt(1, 0), 9);
}

TEST_F(ChartTest, DesignValueOnTheTopLineUntilItScrollsOff) {
    const QImage before = view().grab().toImage();
    // The point's value is 45, but it is looked for at 10, the end of the scale: a value beyond
    // the scale is drawn on the top line instead of outside the plot.
    EXPECT_EQ(pixel(before, expectedPixel(2, 10)), kRed);
    EXPECT_EQ(expectedPixel(2, 10).y(), view().plotRect().top());
    // Points at 0 have their markers on the axis, so a band of one marker's size above the bottom
    // is left out; red above it comes from a higher value.
    const int aboveTheAxis = view().plotRect().bottom() - chart::kMarkerSize;
    EXPECT_GT(redPixelsAbove(before, aboveTheAxis), 0);

    for (int t = 0; t < 3; ++t) {
        tick("0", "0");
    }
    EXPECT_EQ(redPixelsAbove(view().grab().toImage(), aboveTheAxis), 0);
}

TEST_F(ChartTest, AVoltageIsDrawnAgainstTheScaleInForce) {
    tick("5", "0");
    QImage image = view().grab().toImage();
    EXPECT_EQ(pixel(image, expectedPixel(59, 5)), kRed);
    const QRect plot = view().plotRect();
    EXPECT_NEAR(expectedPixel(59, 5).y(), (plot.top() + plot.bottom()) / 2.0, 1) << "half height";

    // Range 2 keeps the history and draws it at a twentieth of the height.
    f.window().curves().selectRange(2);
    image = view().grab().toImage();
    // The frame is asked for again after the change of range, so the check does not assume that it
    // kept its place.
    const QRect plot2 = view().plotRect();
    EXPECT_NEAR(expectedPixel(59, 5).y(), plot2.bottom() - (plot2.bottom() - plot2.top()) / 20.0,
                1);
    EXPECT_EQ(pixel(image, expectedPixel(59, 5)), kRed);
    EXPECT_EQ(pixel(image, expectedPixel(59, 5) - QPoint(1, 1)), kRed);
    // On the scale to 100, 50 is the half height where the 5 was drawn before, so red here would
    // mean that the old picture was still showing.
    EXPECT_NE(pixel(image, expectedPixel(59, 50)), kRed);
}

TEST_F(ChartTest, TheCurrentCurveIsDrawnOverTheVoltageCurve) {
    // The first tick puts both curves at 3 and the second parts them, so after the shift point 58
    // shows which is on top and point 59 shows that each is drawn. Range 1 stays in force, so the
    // current is not scaled.
    tick("3", "3");
    tick("3", "1");
    const QImage image = view().grab().toImage();
    EXPECT_EQ(pixel(image, expectedPixel(58, 3)), kGreen) << "same place: green on top";
    EXPECT_EQ(pixel(image, expectedPixel(59, 3)), kRed);
    EXPECT_EQ(pixel(image, expectedPixel(59, 1)), kGreen);
}

}  // namespace
}  // namespace quvo
