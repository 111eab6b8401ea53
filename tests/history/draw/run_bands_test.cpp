// Test runs in the history viewer: a run's result file beside the day's file shows as a band,
// a click on it selects its stretch, and the summary of that stretch gives the result's figures.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "history/day_files.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/run_bands.hpp"
#include "history/viewer/history_window.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"

namespace quvo::history {
namespace {

TEST(RunBands, ARunsBandPickedGivesTheFiguresOfItsResultFile) {
    QTemporaryDir dir;
    const LocalTime day{2026, 12, 24, 10, 0, 0};
    const QString path = dir.filePath(dailylog::fileName(day));
    test::startDay(path);

    // A cell at 500 mA falling from 3.3 V, one record a second, the integrators' readouts as
    // the window shows them; the run's own sums over the same texts make its result file.
    std::optional<run::RunFigures> figures;
    qint64 lastMs = 0;
    double charge = 0;
    double energy = 0;
    for (int k = 0; k < 120; ++k) {
        LocalTime t = day;
        t.minute = k / 60;
        t.second = k % 60;
        const double volts = 3.3 - 0.0025 * k;
        dailylog::Readings r{formatFixed(volts, 4),
                             formatFixed(500, 2),
                             formatFixed(volts * 500, 2),
                             formatFixed(volts / 500, 4),
                             formatFixed(energy, 4),
                             formatFixed(charge, 4),
                             "+25.3",
                             "cell",
                             "1"};
        test::record(path, t, r);
        run::Sample s;
        s.msecs = dateTimeOf(t, Qt::LocalTime).toMSecsSinceEpoch();
        s.steadyMs = s.msecs;
        s.present = true;
        s.volts = textToReal(r.voltage);
        s.milliamps = textToReal(r.current);
        s.celsius = textToReal(r.temperature);
        s.energy = textToReal(r.energy);
        s.charge = textToReal(r.charge);
        if (k >= 30 && k < 100) {  // the run: 70 records
            if (!figures) {
                figures.emplace(s);
            }
            figures->add(s);
            lastMs = s.msecs;
        }
        energy += volts * 500 / 3600;
        charge += 500.0 / 3600;
    }
    const run::RunResult result{QStringLiteral("cell A"),
                                {QStringLiteral("voltage<3.1")},
                                QStringLiteral("voltage<3.1"),
                                figures->figures(lastMs)};
    ASSERT_TRUE(
        run::writeResult(dir.filePath(run::resultFileName(result.figures.startedMsecs)), result)
            .written);

    HistoryWindow w;
    w.resize(1200, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.openFiles({path});
    ASSERT_EQ(w.runBands().size(), 1U);
    const RunBand& band = w.runBands().front();
    EXPECT_EQ(band.label, QStringLiteral("cell A"));

    HistoryPlot& plot = w.plot();
    plot.showAll();
    const QRectF area = plot.plotArea(plot.size());
    const double middle = (static_cast<double>(band.startMs) + static_cast<double>(band.endMs)) / 2;
    const double x = area.left() + (middle - plot.viewStart()) /
                                       (plot.viewEnd() - plot.viewStart()) * area.width();
    QTest::mouseClick(&plot, Qt::LeftButton, {}, QPointF(x, area.top() + 5).toPoint());
    ASSERT_NE(plot.selectedRun(), nullptr);
    EXPECT_TRUE(w.selectionText().contains(QLatin1String("run: ")));

    const run::Figures& want = result.figures;
    const run::Figures got =
        stretchFigures(w.recording().timeline(), plot.selection()->first, plot.selection()->second);
    EXPECT_EQ(got.records, want.records);
    EXPECT_DOUBLE_EQ(got.charge, want.charge);
    EXPECT_DOUBLE_EQ(got.energy, want.energy);
    EXPECT_DOUBLE_EQ(*got.voltage.min, *want.voltage.min);
    EXPECT_DOUBLE_EQ(*got.voltage.max, *want.voltage.max);
    EXPECT_NEAR(*got.voltage.mean, *want.voltage.mean, 1e-12);
    EXPECT_NEAR(*got.power.mean, *want.power.mean, 1e-9);
    EXPECT_DOUBLE_EQ(got.coverage, want.coverage);
    EXPECT_TRUE(
        w.selectionText().contains(QLocale(QLocale::English).toString(want.charge, 'f', 4)));
}

// A run's stretch as its figures count it, in the summary beside them: every record of its last
// second, including those the file's whole seconds spread beyond the moment of the stop.
TEST(RunBands, ARunsSelectionHoldsTheRecordsItsFiguresCount) {
    QTemporaryDir dir;
    const LocalTime day{2026, 12, 24, 10, 0, 0};
    const QString path = dir.filePath(dailylog::fileName(day));
    test::startDay(path);
    for (int k = 0; k < 120; ++k) {
        LocalTime t = day;
        t.minute = k / 60;
        t.second = k % 60;
        // At 0.1 s; in the run's last second only four came before the stop.
        for (int tenth = 0; tenth < (k == 99 ? 4 : 10); ++tenth) {
            test::record(path, t, test::readingsFor(k));
        }
    }
    LocalTime started = day;
    started.second = 30;
    LocalTime ended = day;
    ended.minute = 1;
    ended.second = 39;
    run::RunResult result{QStringLiteral("cell A"),
                          {QStringLiteral("voltage<3.1")},
                          QStringLiteral("voltage<3.1"),
                          {}};
    result.figures.startedMsecs = dateTimeOf(started, Qt::LocalTime).toMSecsSinceEpoch();
    result.figures.endedMsecs = dateTimeOf(ended, Qt::LocalTime).toMSecsSinceEpoch() + 350;
    ASSERT_TRUE(
        run::writeResult(dir.filePath(run::resultFileName(result.figures.startedMsecs)), result)
            .written);

    HistoryWindow w;
    w.openFiles({path});
    ASSERT_EQ(w.runBands().size(), 1U);
    const RunBand& band = w.runBands().front();
    w.plot().setSelection(static_cast<double>(band.startMs), static_cast<double>(band.endMs));
    ASSERT_NE(w.plot().selectedRun(), nullptr);
    const run::Figures figures =
        stretchFigures(w.recording().timeline(), static_cast<double>(band.startMs),
                       static_cast<double>(band.endMs));
    EXPECT_EQ(figures.records, 69 * 10 + 4);
    EXPECT_TRUE(w.selectionText().contains(QStringLiteral(", 694 records")))
        << w.selectionText().toStdString();
}

}  // namespace
}  // namespace quvo::history
