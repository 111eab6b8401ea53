// The second view: two files recorded on different days and at different hours, overlaid from
// their own starts, each its own curve, colour and name; a discharge curve against the charge.

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "history/data/recording.hpp"
#include "history/day_files.hpp"
#include "history/draw/run_bands.hpp"
#include "history/viewer/overlay_window.hpp"

namespace quvo::history {
namespace {

// A discharge of `seconds` seconds at 500 mA from `start`: the voltage falls 1 mV a second, the
// charge counter climbs 500 mA × 1 s = 0.1389 mAh a second; it was set back to zero at `reset`.
void discharge(const QString& path, const LocalTime& start, int seconds, int reset = -1) {
    test::startDay(path);
    for (int k = 0; k < seconds; ++k) {
        dailylog::Readings r = test::readingsFor(k);
        r.voltage = formatFixed(4.2 - 0.001 * k, 3);
        r.current = "500.00";
        const int counted = reset >= 0 && k >= reset ? k - reset : k;
        r.charge = formatFixed(counted * 500.0 / 3600, 3);
        const int s = start.hour * 3600 + start.minute * 60 + start.second + k;
        test::record(path, {start.year, start.month, start.day, s / 3600, s / 60 % 60, s % 60}, r);
    }
}

TEST(Overlay, FilesAlignAtTheirStartsEachWithItsColourAndName) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    const QString b = dir.filePath(QStringLiteral("QUVO2021320.csv"));
    discharge(a, {2021, 3, 15, 9, 0, 0}, 600);
    discharge(b, {2021, 3, 20, 14, 30, 0}, 300, 100);  // half as long, its counter set back
    Recording recording;
    recording.open({a, b});
    const QStringList names = {QStringLiteral("cell A"), QStringLiteral("cell B")};

    // A step for each record: the curves' points are the records themselves.
    const auto time =
        overlaySeries(recording.timeline(), names, Channel::Voltage, Across::Time, 10000);
    ASSERT_EQ(time.size(), 2u);
    EXPECT_EQ(time[0].name, QStringLiteral("cell A"));
    EXPECT_EQ(time[1].name, QStringLiteral("cell B"));
    EXPECT_NE(time[0].colour, time[1].colour);
    ASSERT_EQ(time[0].points.size(), 600u);
    ASSERT_EQ(time[1].points.size(), 300u);
    EXPECT_NEAR(time[0].xEnd, 599.0 / 3600, 1e-9);
    EXPECT_NEAR(time[1].xEnd, 299.0 / 3600, 1e-9);
    // Both from 0 at their own first record, five days and five and a half hours apart: at the
    // same time from the start, the same voltage.
    for (std::size_t k = 0; k < 300; ++k) {
        ASSERT_EQ(time[1].points[k].x, time[0].points[k].x) << k;
        ASSERT_EQ(time[1].points[k].min, time[0].points[k].min) << k;
    }
    EXPECT_EQ(time[1].points.front().x, 0);
    EXPECT_FLOAT_EQ(time[1].points.front().min, 4.2f);
    // Fewer steps: at most one point a step, each step's extremes kept.
    const auto coarse =
        overlaySeries(recording.timeline(), names, Channel::Voltage, Across::Time, 100);
    EXPECT_LE(coarse[0].points.size(), 101u);
    EXPECT_FLOAT_EQ(coarse[0].points.front().max, 4.2f);

    // Against the charge: the counter's set back counts as added from zero.
    const auto charge =
        overlaySeries(recording.timeline(), names, Channel::Voltage, Across::Charge);
    ASSERT_EQ(charge.size(), 2u);
    EXPECT_NEAR(charge[0].xEnd, 599 * 500.0 / 3600, 0.01);
    EXPECT_NEAR(charge[1].xEnd, 298 * 500.0 / 3600, 0.01);
    EXPECT_FLOAT_EQ(charge[0].y.min, 4.2f - 0.599f);
    EXPECT_FLOAT_EQ(charge[0].y.max, 4.2f);

    // The window draws both with the legend; a file with no records gets no curve.
    OverlayWindow window(recording);
    window.choose(Channel::Voltage, Across::Charge);
    ASSERT_EQ(window.plot().series().size(), 2u);
    EXPECT_EQ(window.plot().series()[1].name, QStringLiteral("QUVO2021320.csv"));
    QImage image(800, 500, QImage::Format_RGB32);
    QPainter painter(&image);
    window.plot().render(painter, image.size());
    const QRgb colourB = window.plot().series()[1].colour;
    bool drawn = false;
    for (int y = 0; y < image.height() && !drawn; ++y) {
        for (int x = 0; x < image.width() && !drawn; ++x) {
            drawn = (image.pixel(x, y) & 0xffffff) == (colourB & 0xffffff);
        }
    }
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(overlaySeries(recording.timeline(),
                              {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("none")},
                              Channel::Current, Across::Energy)
                    .size() == 2);
}

// Two test runs of one day, each from its own start.
TEST(Overlay, RunsOfOneDayAlignAtTheirStarts) {
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    discharge(day, {2021, 3, 15, 9, 0, 0}, 600);
    Recording recording;
    recording.open({day});
    const std::int64_t nine = test::secondsOf({2021, 3, 15, 9, 0, 0}) * 1000;
    const std::vector<OverlayStretch> runs = {
        {QStringLiteral("run 1"), nine + 60000, nine + 119000},
        {QStringLiteral("run 2"), nine + 300000, nine + 359000},
        {QStringLiteral("no records"), nine + 3600000, nine + 3700000},
    };
    const auto series =
        overlayStretches(recording.timeline(), runs, Channel::Voltage, Across::Time, 10000);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[1].name, QStringLiteral("run 2"));
    ASSERT_EQ(series[0].points.size(), 60u);
    ASSERT_EQ(series[1].points.size(), 60u);
    EXPECT_EQ(series[1].points.front().x, 0);
    EXPECT_NEAR(series[1].xEnd, 59.0 / 3600, 1e-9);
    // The second starts 240 records later: 0.240 V lower, the same slope.
    EXPECT_NEAR(series[0].points.front().min - series[1].points.front().min, 0.240, 1e-5);
    EXPECT_NEAR(series[0].points.back().min - series[1].points.back().min, 0.240, 1e-5);

    OverlayWindow window(recording);
    window.setRuns(runs);
    window.showRuns(true);
    ASSERT_EQ(window.plot().series().size(), 2u);
    EXPECT_EQ(window.plot().series()[0].name, QStringLiteral("run 1"));
    window.showRuns(false);
    ASSERT_EQ(window.plot().series().size(), 1u);
}

// A run's curve holds the run's records as its figures count them: every record of its first and
// last seconds (the day's file dates records to the second), so a discharge at 0.1 s ends at
// the cut-off reading, not at the first record of the run's last second.
TEST(Overlay, ARunsCurveHoldsTheRecordsOfItsFigures) {
    QTemporaryDir dir;
    const QString day = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    test::startDay(day);
    for (int k = 0; k < 60; ++k) {
        dailylog::Readings r = test::readingsFor(k);
        r.voltage = formatFixed(3.1 - 0.002 * k, 3);  // the last one, 2.982 V, crossed 3 V
        test::record(day, {2021, 3, 15, 12, 0, k / 10}, r);
    }
    Recording recording;
    recording.open({day});
    const Timeline& t = recording.timeline();
    const std::int64_t noon = test::secondsOf({2021, 3, 15, 12, 0, 0}) * 1000;
    // As a run band has it: started at the first record, ended at the crossing, in 12:00:05.
    const std::vector<OverlayStretch> runs = {{QStringLiteral("cell A"), noon, noon + 5000}};
    const auto series = overlayStretches(t, runs, Channel::Voltage, Across::Time, 10000);
    ASSERT_EQ(series.size(), 1u);
    const run::Figures figures =
        stretchFigures(t, static_cast<double>(noon), static_cast<double>(noon + 5000));
    EXPECT_EQ(figures.records, 60);
    EXPECT_EQ(series[0].points.size(), 60u);
    ASSERT_TRUE(figures.voltage.min);
    EXPECT_NEAR(series[0].y.min, *figures.voltage.min, 1e-6);
    EXPECT_NEAR(series[0].y.min, 2.982, 1e-6);
}

}  // namespace
}  // namespace quvo::history
