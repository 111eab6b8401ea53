// The Runs list offscreen: a folder's runs sorted and filtered, a damaged result file said, a run
// on a day not open opened with its day's file, and two runs of different days overlaid.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "history/day_files.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "history/viewer/overlay_window.hpp"
#include "history/viewer/runs_window.hpp"
#include "run/run_result.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

// Two days' files, 24 and 26 December, each 100 s of a cell at 500 mA; two runs of cell A (one a
// day) and one of cell B, and a result file cut short.
class RunsList : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const int day : {24, 26}) {
            const QString path = dayFile(day);
            test::startDay(path);
            for (int k = 0; k < 100; ++k) {
                test::record(path, at(day, k),
                             {formatFixed(4.1 - 0.005 * k, 4), "500.00",
                              formatFixed((4.1 - 0.005 * k) * 500, 2), "0.0082", "0.0000",
                              formatFixed(k * 500.0 / 3600, 4), "+25.3", "cell", "1"});
            }
        }
        writeRun(QStringLiteral("cell A"), 24, 10, 80, 2500);
        writeRun(QStringLiteral("cell A"), 26, 5, 90, 2450);
        writeRun(QStringLiteral("cell B"), 24, 85, 95, 1200);
        quvo::test::writeFile(dir_.filePath(QStringLiteral("QUVO-run-20261225-090000.json")),
                              "{\"name\": \"cell A\", \"started\": ");
        window_.resize(1200, 800);
        window_.openFiles({dayFile(24)});
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        runs_ = &window_.runsWindow();
        table_ = runs_->findChild<QTableView*>(QStringLiteral("runsTable"));
        ASSERT_NE(table_, nullptr);
    }
    QString dayFile(int day) const {
        return dir_.filePath(dailylog::fileName({2026, 12, day, 10, 0, 0}));
    }
    static LocalTime at(int day, int k) { return {2026, 12, day, 10, k / 60, k % 60}; }
    void writeRun(const QString& name, int day, int from, int to, double charge) {
        run::RunResult r;
        r.name = name;
        r.stopReason = QStringLiteral("voltage<3.7");
        r.figures.startedMsecs = dateTimeOf(at(day, from), Qt::LocalTime).toMSecsSinceEpoch();
        r.figures.endedMsecs = dateTimeOf(at(day, to), Qt::LocalTime).toMSecsSinceEpoch();
        r.figures.durationSeconds = to - from;
        r.figures.charge = charge;
        ASSERT_TRUE(run::writeResult(dir_.filePath(run::resultFileName(r.figures.startedMsecs)), r)
                        .written);
    }
    void select(const std::vector<int>& rows) {
        table_->clearSelection();
        for (const int row : rows) {
            table_->selectionModel()->select(
                table_->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    void press(const char* button) {
        auto* b = runs_->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << button;
        b->click();
    }
    QTemporaryDir dir_;
    HistoryWindow window_{nullptr, dir_.filePath(QStringLiteral("quvo-history.ini"))};
    RunsWindow* runs_ = nullptr;
    QTableView* table_ = nullptr;
};

std::vector<double> charges(const std::vector<run::ListedRun>& runs) {
    std::vector<double> out;
    for (const run::ListedRun& r : runs) {
        out.push_back(r.result.figures.charge);
    }
    return out;
}

TEST_F(RunsList, ListsTheFoldersRunsSortsFiltersAndSaysTheDamagedFile) {
    EXPECT_EQ(charges(runs_->shownRuns()), (std::vector<double>{2450, 1200, 2500}));
    const auto* skipped = runs_->findChild<QLabel*>(QStringLiteral("runsSkipped"));
    EXPECT_TRUE(skipped->text().contains(QStringLiteral("QUVO-run-20261225-090000.json")))
        << skipped->text().toStdString();

    table_->sortByColumn(4, Qt::AscendingOrder);  // by charge
    EXPECT_EQ(charges(runs_->shownRuns()), (std::vector<double>{1200, 2450, 2500}));
    runs_->findChild<QLineEdit*>(QStringLiteral("runsFilter"))->setText(QStringLiteral("CELL a"));
    EXPECT_EQ(charges(runs_->shownRuns()), (std::vector<double>{2450, 2500}));

    // The trend of the runs shown, oldest first, in its own window.
    press("runsTrend");
    ASSERT_NE(runs_->trendPlot(), nullptr);
    const Trend& trend = runs_->trendPlot()->trend();
    ASSERT_EQ(trend.points.size(), 2U);
    EXPECT_EQ(trend.points[0].charge, 2500);
    EXPECT_NEAR(trend.points[1].chargeChange, -2.0, 1e-9);
    EXPECT_TRUE(runs_->trendPlot()->title().startsWith(QStringLiteral("CELL a: 2 runs")))
        << runs_->trendPlot()->title().toStdString();

    // Without a filter, the trend of the selected run's name.
    runs_->findChild<QLineEdit*>(QStringLiteral("runsFilter"))->clear();
    table_->sortByColumn(1, Qt::DescendingOrder);
    select({1});  // cell B
    ASSERT_TRUE(runs_->chosenTrend());
    EXPECT_EQ(runs_->chosenTrend()->points.size(), 1U);
}

TEST_F(RunsList, ARunOnADayNotOpenOpensWithItsDaysFileAndItsStretchSelected) {
    select({0});  // cell A on the 26th
    press("runsOpen");
    EXPECT_TRUE(window_.recording().paths().contains(dayFile(26)));
    const RunBand* run = window_.plot().selectedRun();
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->result.figures.charge, 2450);
    EXPECT_TRUE(window_.selectionText().contains(QStringLiteral("run: ")))
        << window_.selectionText().toStdString();
    EXPECT_LE(window_.plot().viewStart(), static_cast<double>(run->startMs));
    EXPECT_GE(window_.plot().viewEnd(), static_cast<double>(run->endMs));
}

TEST_F(RunsList, RunsOfTwoDaysOverlayEachFromItsStartInItsOwnColour) {
    select({0, 2});  // cell A on the 26th and on the 24th
    press("runsOverlay");
    OverlayWindow& overlay = window_.overlay();
    EXPECT_TRUE(overlay.isVisible());
    const std::vector<OverlaySeries>& series = overlay.plot().series();
    ASSERT_EQ(series.size(), 2U);
    EXPECT_NE(series[0].colour, series[1].colour);
    for (const OverlaySeries& s : series) {
        EXPECT_TRUE(s.name.startsWith(QStringLiteral("cell A, 2026-12-2"))) << s.name.toStdString();
        ASSERT_FALSE(s.points.empty());
        EXPECT_EQ(s.points.front().x, 0);  // from its own start
        EXPECT_GT(s.xEnd, 5);              // mAh taken out over the run
        EXPECT_GT(s.y.max, 3.5);           // voltage
    }
}

// A run that ends while the day is being recorded joins the list shown.
TEST_F(RunsList, ARunEndedWhileRecordingJoinsTheListShown) {
    runs_->show();
    test::record(
        dayFile(24), at(24, 100),
        {"3.6000", "500.00", "1800.00", "0.0072", "0.0000", "13.8889", "+25.3", "cell", "1"});
    writeRun(QStringLiteral("cell C"), 24, 96, 100, 0.5);
    window_.refreshFiles();
    EXPECT_EQ(runs_->shownRuns().size(), 4U);
    EXPECT_EQ(runs_->shownRuns().at(1).result.name, QStringLiteral("cell C"));
}

}  // namespace
}  // namespace quvo::history
