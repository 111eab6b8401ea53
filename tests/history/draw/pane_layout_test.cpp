// Every pane shows at least three labelled values at any size from 800 × 300 up: the layout over
// a table of sizes and numbers of readouts, the labels over a table of ranges.

#include <gtest/gtest.h>
#include <QFont>
#include <QFontMetricsF>
#include <set>

#include "history/draw/history_plot.hpp"
#include "history/draw/pane_layout.hpp"

namespace quvo::history {
namespace {

struct Axis {
    double lo;
    double hi;
};

// Ranges as the panes get them: a counter climbing from 0, a voltage that barely moves, a
// current around zero, a tiny range, a huge one, a flat value's small range around it.
const Axis kRanges[] = {
    {-2232, 39432},   {3.04118, 3.04152}, {-0.0012, 0.0013}, {0, 1},       {1e-7, 3e-7},
    {50.499, 50.503}, {-99000, 99000},    {24.9, 25.7},      {0.95, 1.05}, {12.5, 12.5000001},
};

void expectThreeLabels(const std::vector<Tick>& ticks, const Axis& axis, double pixels, double line,
                       const std::string& where) {
    ASSERT_GE(ticks.size(), 3u) << where;
    std::set<QString> texts;
    double previousY = -1e300;
    for (const Tick& tick : ticks) {
        const double y = (tick.at - axis.lo) / (axis.hi - axis.lo) * pixels;  // from the bottom
        EXPECT_GE(y, line / 2 - 1e-6) << where << " " << tick.label.toStdString();
        EXPECT_LE(y, pixels - line / 2 + 1e-6) << where << " " << tick.label.toStdString();
        EXPECT_GE(y - previousY, line - 1e-6) << where << " " << tick.label.toStdString();
        previousY = y;
        texts.insert(tick.label);
    }
    EXPECT_EQ(texts.size(), ticks.size()) << where;  // no two labels alike
}

TEST(PaneLayout, EveryPaneGetsThreeLabelsAtEverySize) {
    const QSize sizes[] = {{800, 300},  {800, 301},   {900, 420},   {1092, 520}, {1100, 720},
                           {1600, 900}, {1920, 1080}, {3840, 2160}, {800, 2000}};
    for (const QSize size : sizes) {
        for (int readouts = 1; readouts <= kChannelCount; ++readouts) {
            for (const int normal : {11, 12, 13, 16}) {
                HistoryPlot plot;
                const double height = plot.plotArea(size).height();
                const PaneLayout layout = layoutPanes(readouts, height, normal);
                const std::string where =
                    std::to_string(size.width()) + "x" + std::to_string(size.height()) + ", " +
                    std::to_string(readouts) + " readouts, font " + std::to_string(normal);
                ASSERT_GE(layout.panes, 1) << where;
                ASSERT_LE(layout.panes, readouts) << where;
                EXPECT_LE(layout.panes * layout.paneHeight + (layout.panes - 1) * layout.gap,
                          height + 1e-6)
                    << where;
                EXPECT_GE(layout.labelPixels, kSmallestLabelPixels) << where;
                EXPECT_LE(layout.labelPixels, normal) << where;
                // The normal size keeps its labels (and all its panes) where they fit.
                if (size.height() >= 720 && readouts <= 6 && normal <= 13) {
                    EXPECT_EQ(layout.panes, readouts) << where;
                    EXPECT_EQ(layout.labelPixels, normal) << where;
                }
                for (const Axis& axis : kRanges) {
                    expectThreeLabels(paneValueTicks(axis.lo, axis.hi, layout.paneHeight,
                                                     labelLineHeight(layout.labelPixels)),
                                      axis, layout.paneHeight, labelLineHeight(layout.labelPixels),
                                      where + ", " + std::to_string(axis.lo));
                }
            }
        }
    }
    // The smallest size fits five of the seven readouts, with small labels.
    const PaneLayout smallest = layoutPanes(7, HistoryPlot().plotArea({800, 300}).height(), 12);
    EXPECT_EQ(smallest.panes, 5);
    EXPECT_EQ(smallest.labelPixels, kSmallestLabelPixels);
}

TEST(PaneLayout, LabelsAtNiceStepsWhereTheyFit) {
    // A counter up to 37,200 mWh in a pane of 76 pixels (it had one label, "0"): 10000, 20000,
    // 30000; a pane four times as high gets them 5000 apart.
    const auto energy = paneValueTicks(-2232, 39432, 76, 17);
    ASSERT_EQ(energy.size(), 3u);
    EXPECT_EQ(energy[0].label, QStringLiteral("10000"));
    EXPECT_EQ(energy[2].label, QStringLiteral("30000"));
    const auto taller = paneValueTicks(-2232, 39432, 300, 17);
    ASSERT_EQ(taller.size(), 8u);  // 0 to 35000
    EXPECT_EQ(taller[1].label, QStringLiteral("5000"));
    // Steps of 2.5 times a power of ten where 5 gives too few and 2 too close.
    const auto quarter = paneValueTicks(0, 1, 60, 14);
    ASSERT_EQ(quarter.size(), 3u);
    EXPECT_EQ(quarter[1].label, QStringLiteral("0.50"));
}

// The rule's line height is a bound on the fonts' own.
TEST(PaneLayout, TheFontsAreNoTallerThanTheRuleAllows) {
    for (int pixels = kSmallestLabelPixels; pixels <= 24; ++pixels) {
        QFont font;
        font.setPixelSize(pixels);
        EXPECT_LE(QFontMetricsF(font).height(), labelLineHeight(pixels)) << pixels;
    }
}

}  // namespace
}  // namespace quvo::history
