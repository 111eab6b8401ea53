// Measurements on the plot, offscreen: ΔV/ΔI between the cursors, a pane's fixed scale from its
// context menu kept in the viewer's settings, and a run's stop condition drawn on its pane.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "history/day_files.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "history/viewer/pane_scales.hpp"
#include "run/run_result.hpp"

namespace quvo::history {
namespace {

// Two minutes of a cell: 4.000 V at 100 mA, then a load step to 1100 mA at 10:00:40 that takes
// it to 3.948 V (52 mΩ), falling 12 mV a second after; a run from 10:00:30 to the end that stops
// at voltage<3.0 (or power<100, current>5000) and warns at voltage<3.5.
class LoadStep : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString path = dir_.filePath(dailylog::fileName(day_));
        test::startDay(path);
        for (int k = 0; k < 120; ++k) {
            const double volts = k < 40 ? 4.0 : 3.948 - 0.012 * (k - 40);
            test::record(path, at(k),
                         {formatFixed(volts, 3), formatFixed(k < 40 ? 100 : 1100, 2),
                          formatFixed(volts * (k < 40 ? 100 : 1100), 2), "0.0400", "0.000",
                          "0.0000", "+25.3", "cell", "1"});
        }
        run::RunResult r;
        r.name = QStringLiteral("cell A");
        r.conditions = {QStringLiteral("voltage<3.0"), QStringLiteral("duration>=2h"),
                        QStringLiteral("power<100"), QStringLiteral("current>5000")};
        r.warnIf = {QStringLiteral("voltage<3.5")};
        r.stopReason = QStringLiteral("voltage<3.0");
        r.figures.startedMsecs = msecs(30);
        r.figures.endedMsecs = msecs(119);
        ASSERT_TRUE(run::writeResult(dir_.filePath(run::resultFileName(msecs(30))), r).written);
        window_ = std::make_unique<HistoryWindow>(nullptr, settings_);
        window_->resize(1200, 800);
        window_->openFiles({path});
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    LocalTime at(int k) const {
        LocalTime t = day_;
        t.minute = k / 60;
        t.second = k % 60;
        return t;
    }
    qint64 msecs(int k) const { return dateTimeOf(at(k), Qt::LocalTime).toMSecsSinceEpoch(); }
    double wall(int k) const { return static_cast<double>(test::secondsOf(at(k))) * 1000; }
    HistoryPlot::Pane pane(Channel c) const {
        for (const auto& p : window_->plot().panes(window_->plot().size())) {
            if (p.channel == c) {
                return p;
            }
        }
        throw std::runtime_error("no such pane");
    }
    QTemporaryDir dir_;
    QString settings_ = dir_.filePath(QStringLiteral("quvo-history.ini"));
    const LocalTime day_{2026, 12, 24, 10, 0, 0};
    std::unique_ptr<HistoryWindow> window_;
};

TEST_F(LoadStep, TheCursorsAcrossTheStepGiveTheCellsResistance) {
    HistoryPlot& plot = window_->plot();
    plot.placeCursor(wall(39));
    plot.placeCursor(wall(40));
    const auto* label = window_->findChild<QLabel*>(QStringLiteral("cursors"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QStringLiteral("\u0394V/\u0394I 52.00 m\u03a9")))
        << label->text().toStdString();
    plot.clearCursors();  // both before the step
    plot.placeCursor(wall(10));
    plot.placeCursor(wall(20));
    EXPECT_TRUE(label->text().contains(QStringLiteral("no current step")))
        << label->text().toStdString();
}

TEST_F(LoadStep, APanesScaleKeptFromItsMenuHoldsAndIsThereAtTheNextStart) {
    HistoryPlot& plot = window_->plot();
    const HistoryPlot::Pane volts = pane(Channel::Voltage);
    QMenu* menu = plot.contextMenu(volts.rect.center());
    auto* keep = menu->findChild<QAction*>(QStringLiteral("keepScale"));
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE(keep->text().contains(QStringLiteral("Voltage"))) << keep->text().toStdString();
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("automaticScale"))->isEnabled());
    keep->trigger();
    delete menu;

    // Zoomed to the flat start the voltage pane keeps its scale, the current's follows the view.
    const double currentHi = pane(Channel::Current).hi;
    plot.setView(wall(5), wall(35));
    EXPECT_EQ(pane(Channel::Voltage).lo, volts.lo);
    EXPECT_EQ(pane(Channel::Voltage).hi, volts.hi);
    EXPECT_LT(pane(Channel::Current).hi, currentHi);

    HistoryWindow again(nullptr, settings_);
    again.resize(1200, 800);
    ASSERT_TRUE(again.plot().fixedScale(Channel::Voltage));
    EXPECT_DOUBLE_EQ(again.plot().fixedScale(Channel::Voltage)->first, volts.lo);
    EXPECT_DOUBLE_EQ(again.plot().fixedScale(Channel::Voltage)->second, volts.hi);
    EXPECT_FALSE(again.plot().fixedScale(Channel::Current));

    // A menu over another pane speaks of that one; back to automatic, and no longer kept.
    QMenu* other = plot.contextMenu(pane(Channel::Current).rect.center());
    EXPECT_TRUE(other->findChild<QAction*>(QStringLiteral("keepScale"))
                    ->text()
                    .contains(QStringLiteral("Current")));
    delete other;
    menu = plot.contextMenu(pane(Channel::Voltage).rect.center());
    menu->findChild<QAction*>(QStringLiteral("automaticScale"))->trigger();
    delete menu;
    EXPECT_FALSE(plot.fixedScale(Channel::Voltage));
    EXPECT_FALSE(
        QSettings(settings_, QSettings::IniFormat).contains(QStringLiteral("scales/voltage_V")));
}

TEST_F(LoadStep, TheRunsStopAndWarningConditionsAreLinesOnTheirPaneOverTheRun) {
    HistoryPlot& plot = window_->plot();
    const QSize size = plot.size();
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        plot.render(painter, size);
    }
    const HistoryPlot::Pane volts = pane(Channel::Voltage);
    const QRectF area = plot.plotArea(size);
    const auto x = [&](double ms) {
        return static_cast<int>(area.left() + (ms - plot.viewStart()) /
                                                  (plot.viewEnd() - plot.viewStart()) *
                                                  area.width());
    };
    const auto count = [&](QRgb colour, double value, int from, int to) {
        const int y = static_cast<int>(
            std::lround(volts.rect.bottom() -
                        (value - volts.lo) / (volts.hi - volts.lo) * volts.rect.height()));
        int n = 0;
        for (int px = from; px < to; ++px) {
            for (int dy = -1; dy <= 1; ++dy) {
                n += image.pixel(px, y + dy) == colour ? 1 : 0;
            }
        }
        return n;
    };
    const QRgb red = qRgb(0xb3, 0x26, 0x1e);
    const QRgb orange = qRgb(0xc7, 0x77, 0x00);
    const int left = static_cast<int>(area.left()) + 1;
    EXPECT_GT(count(red, 3.0, x(wall(32)), x(wall(100))), 100);  // dashed, over the run
    EXPECT_EQ(count(red, 3.0, left, x(wall(29))), 0);            // not before it
    // The warning's line, in its own colour.
    EXPECT_GT(count(orange, 3.5, x(wall(32)), x(wall(100))), 100);
    EXPECT_EQ(count(orange, 3.5, left, x(wall(29))), 0);
    // The duration has no pane; the others are lines on theirs.
    EXPECT_EQ(runThresholds(window_->runBands()).size(), 4U);
}

// A limit close to the curve widens its pane's axis to show it; one far off leaves the curve its
// pane.
TEST_F(LoadStep, ALimitCloseByIsTakenIntoThePanesAxisAndOneFarOffIsNot) {
    EXPECT_LE(pane(Channel::Power).lo, 100.0);  // the curve runs from 400 mW
    EXPECT_LT(pane(Channel::Current).hi, 1300.0);
    window_->plot().setView(wall(0), wall(30));  // before the run: no limit in view
    EXPECT_GT(pane(Channel::Power).lo, 300.0);
}

TEST(PaneScaleDialog, TakesOnlyARangeThatRunsUpwards) {
    PaneScaleDialog dialog(Channel::Voltage, 2.5, 4.3);
    auto* from = dialog.findChild<QLineEdit*>(QStringLiteral("scaleFrom"));
    auto* to = dialog.findChild<QLineEdit*>(QStringLiteral("scaleTo"));
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ASSERT_TRUE(dialog.scale());
    EXPECT_EQ(*dialog.scale(), std::make_pair(2.5, 4.3));
    struct Row {
        const char* from;
        const char* to;
        bool taken;
    };
    const Row rows[] = {{"3", "3", false},   {"4", "3", false},    {"", "3", false},
                        {"-1.5", "0", true}, {"1e3", "2e3", true}, {"2,5", "4", false}};
    for (const Row& row : rows) {
        from->setText(QString::fromLatin1(row.from));
        to->setText(QString::fromLatin1(row.to));
        EXPECT_EQ(dialog.scale().has_value(), row.taken) << row.from << " " << row.to;
        EXPECT_EQ(ok->isEnabled(), row.taken) << row.from << " " << row.to;
    }
}

}  // namespace
}  // namespace quvo::history
