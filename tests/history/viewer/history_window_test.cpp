// The window on a real day's file, offscreen: the axes' ranges, the legend, zoom and Home, the
// status line, and a single record's spike in the picture.

#include <gtest/gtest.h>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include "history/day_files.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "history/viewer/picture_size.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

// An hour at one record a second: the voltage ramps from 10 V to 15 V, the current steps from
// 100 mA to 500 mA at half past, and one record at 12:10:00 reads 3000 mA.
class WindowOnADay : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string bytes(dailylog::kHeader);
        for (int s = 3599; s >= 0; --s) {
            dailylog::Readings r = test::readingsFor(0);
            r.voltage = formatFixed(10 + 5.0 * s / 3599, 3);
            r.current = s == 600 ? "3000.00" : s < 1800 ? "100.00" : "500.00";
            bytes += dailylog::recordText({2021, 3, 15, 12, s / 60, s % 60}, r);
        }
        bytes += "\r\n";
        quvo::test::writeFile(path_, bytes);
        window_.resize(1200, 800);
        window_.openFiles({path_});
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    HistoryPlot::Pane pane(const std::vector<HistoryPlot::Pane>& panes, Channel c) {
        for (const auto& p : panes) {
            if (p.channel == c) {
                return p;
            }
        }
        throw std::runtime_error("no such pane");
    }
    QTemporaryDir dir_;
    QString path_ = dir_.filePath(QStringLiteral("QUVO2021315.csv"));
    QString settings_ = dir_.filePath(QStringLiteral("quvo-history.ini"));
    HistoryWindow window_{nullptr, settings_};
    const double start_ = static_cast<double>(test::secondsOf({2021, 3, 15, 12, 0, 0})) * 1000;
};

TEST_F(WindowOnADay, AxesCoverTheRecordsAndLittleMore) {
    HistoryPlot& plot = window_.plot();
    EXPECT_LE(plot.viewStart(), start_);
    EXPECT_GE(plot.viewEnd(), start_ + 3599000);
    EXPECT_LT(plot.viewEnd() - plot.viewStart(), 3599000 * 1.1);
    const auto panes = plot.panes(plot.size());
    ASSERT_EQ(panes.size(), 3u);  // voltage, current, power at first
    const auto& volts = pane(panes, Channel::Voltage);
    EXPECT_LT(volts.lo, 10.0);
    EXPECT_GT(volts.lo, 9.0);
    EXPECT_GT(volts.hi, 15.0);
    EXPECT_LT(volts.hi, 16.0);
    const auto& amps = pane(panes, Channel::Current);
    EXPECT_LT(amps.lo, 100.0);
    EXPECT_GT(amps.hi, 3000.0);
    const auto* status = window_.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("3,600 records")))
        << status->text().toStdString();
    EXPECT_TRUE(status->text().contains(QStringLiteral("12:00:00 to 2021-03-15 12:59:59")))
        << status->text().toStdString();

    // Zoomed into the quarter hour after the step the current's axis follows what is in view.
    plot.setView(start_ + 1900000, start_ + 2800000);
    const auto& zoomed = pane(plot.panes(plot.size()), Channel::Current);
    EXPECT_LT(zoomed.hi, 600.0);
    EXPECT_GT(zoomed.hi, 500.0);
    QTest::keyClick(&plot, Qt::Key_Home);
    EXPECT_LE(plot.viewStart(), start_);
    EXPECT_GE(plot.viewEnd(), start_ + 3599000);
}

TEST_F(WindowOnADay, TheLegendChoosesThePanesAndTheWheelZooms) {
    HistoryPlot& plot = window_.plot();
    auto* temperature = window_.findChild<QAction*>(QStringLiteral("temperature_C"));
    ASSERT_NE(temperature, nullptr);
    temperature->trigger();
    auto panes = plot.panes(plot.size());
    ASSERT_EQ(panes.size(), 4u);
    EXPECT_EQ(panes.back().channel, Channel::Temperature);
    EXPECT_LT(panes.back().lo, 25.3);
    EXPECT_GT(panes.back().hi, 25.3);

    const double span = plot.viewEnd() - plot.viewStart();
    QWheelEvent wheel(QPointF(600, 200), plot.mapToGlobal(QPointF(600, 200)), {}, {0, 240},
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    EXPECT_NEAR(plot.viewEnd() - plot.viewStart(), span * 0.64, span * 0.01);
}

TEST_F(WindowOnADay, DraggingPansZoomsAndSelects) {
    HistoryPlot& plot = window_.plot();
    const QPoint from(400, 150);
    const QPoint to(700, 150);
    // Ctrl+drag: the view becomes the dragged stretch.
    const QRectF area = plot.plotArea(plot.size());
    const double t0 = plot.viewStart() +
                      (from.x() - area.left()) / area.width() * (plot.viewEnd() - plot.viewStart());
    QTest::mousePress(&plot, Qt::LeftButton, Qt::ControlModifier, from);
    QTest::mouseMove(&plot, to);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::ControlModifier, to);
    const double span = plot.viewEnd() - plot.viewStart();
    EXPECT_NEAR(plot.viewStart(), t0, span * 0.01);
    EXPECT_LT(span, 3599000 * 0.4);
    // A plain drag to the left moves later records into view, by the time dragged over.
    QTest::mousePress(&plot, Qt::LeftButton, Qt::NoModifier, to);
    QTest::mouseMove(&plot, from);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_NEAR(plot.viewStart(), t0 + span * 300 / area.width(), span * 0.01);
    EXPECT_NEAR(plot.viewEnd() - plot.viewStart(), span, 1);
    // Shift+drag selects; the line under the plot tells the stretch's figures.
    QTest::keyClick(&plot, Qt::Key_Home);
    QTest::mousePress(&plot, Qt::LeftButton, Qt::ShiftModifier, from);
    QTest::mouseMove(&plot, to);
    QTest::mouseRelease(&plot, Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_TRUE(plot.selection());
    const auto* label = window_.findChild<QLabel*>(QStringLiteral("selection"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QStringLiteral("Current min 100.00 / mean")))
        << label->text().toStdString();
    // A readout added in the legend joins the summary at once, with the file's decimals (two for
    // the counter at this size) and one more for its mean.
    auto* energy = window_.findChild<QAction*>(QStringLiteral("energy_mWh"));
    ASSERT_NE(energy, nullptr);
    energy->setChecked(true);
    EXPECT_TRUE(label->text().contains(QStringLiteral("Energy min ")))
        << label->text().toStdString();
    energy->setChecked(false);
    EXPECT_FALSE(label->text().contains(QStringLiteral("Energy min ")));
    QTest::keyClick(&plot, Qt::Key_Escape);
    EXPECT_FALSE(plot.selection());
}

TEST_F(WindowOnADay, TheSpikeOfOneRecordShowsAtFullView) {
    HistoryPlot& plot = window_.plot();
    const QSize size(1600, 900);
    QImage image(size, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        plot.render(painter, size);
    }
    // Pixels of the current's colour in the top tenth of its pane: the 3000 mA record only.
    const auto& amps = pane(plot.panes(size), Channel::Current);
    const QRgb colour = QColor::fromRgb(info(Channel::Current).colour).rgb();
    int columns = 0;
    for (int x = static_cast<int>(amps.rect.left()) + 1; x < static_cast<int>(amps.rect.right());
         ++x) {
        bool found = false;
        for (int y = static_cast<int>(amps.rect.top()) + 25;
             y < static_cast<int>(amps.rect.top() + amps.rect.height() * 0.1); ++y) {
            found = found || image.pixel(x, y) == colour;
        }
        columns += found;
    }
    EXPECT_GE(columns, 1);
    EXPECT_LE(columns, 2);
}

}  // namespace
}  // namespace quvo::history

namespace quvo::history {
namespace {

// The picture export draws at the size asked for, not the screen's, and remembers it.
TEST_F(WindowOnADay, PicturesTakeTheSizeAskedForAndItIsRemembered) {
    EXPECT_EQ(window_.pictureSize(), QSize(1600, 900));
    const PictureSizeDialog first(window_.pictureSize());
    EXPECT_EQ(first.pictureSize(), QSize(1600, 900));
    const QString path = dir_.filePath(QStringLiteral("view.png"));
    ASSERT_TRUE(window_.exportPictureTo(path, QSize(1000, 400)));
    EXPECT_EQ(QImage(path).size(), QSize(1000, 400));
    EXPECT_EQ(window_.pictureSize(), QSize(1000, 400));
    const HistoryWindow again(nullptr, settings_);
    EXPECT_EQ(again.pictureSize(), QSize(1000, 400));
    // Below the smallest size that keeps three labels a pane, the dialog offers that one.
    EXPECT_EQ(PictureSizeDialog(QSize(300, 200)).pictureSize(), QSize(800, 300));
}

// Alt+click places the cursors; the line under the plot tells what changed between them.
TEST_F(WindowOnADay, TwoCursorsTellTheDifferences) {
    HistoryPlot& plot = window_.plot();
    const auto* label = window_.findChild<QLabel*>(QStringLiteral("cursors"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());
    const QRectF area = plot.plotArea(plot.size());
    const auto xOf = [&](double ms) {
        return static_cast<int>(std::lround(area.left() + (ms - plot.viewStart()) /
                                                              (plot.viewEnd() - plot.viewStart()) *
                                                              area.width()));
    };
    QTest::mouseClick(&plot, Qt::LeftButton, Qt::AltModifier, QPoint(xOf(start_ + 600000), 150));
    ASSERT_TRUE(plot.cursors()[0]);
    EXPECT_FALSE(plot.cursors()[1]);
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("Cursor 1 at 12:1")))
        << label->text().toStdString();
    // The second exactly on records, as a key at the pointer would put it.
    plot.clearCursors();
    plot.placeCursor(start_ + 660000);
    plot.placeCursor(start_ + 1260000);
    EXPECT_EQ(*plot.cursors()[1], start_ + 1260000);
    EXPECT_TRUE(label->text().startsWith(
        QStringLiteral("Cursor 1 12:11:00 to cursor 2 12:21:00: 10 min 00 s")))
        << label->text().toStdString();
    // 10.917 V to 11.750 V.
    EXPECT_TRUE(label->text().contains(QStringLiteral("Voltage +0.833 V (+0.0833 V/min)")))
        << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("Current 0.00 mA")))
        << label->text().toStdString();
    // A third moves the nearer one.
    plot.placeCursor(start_ + 1500000);
    EXPECT_EQ(*plot.cursors()[0], start_ + 660000);
    EXPECT_EQ(*plot.cursors()[1], start_ + 1500000);
    plot.clearCursors();
    EXPECT_TRUE(label->isHidden());
}

}  // namespace
}  // namespace quvo::history
