#pragma once
// How the plot's panes share its height, and which values a pane's axis labels, apart from any
// painting: every pane shows at least three labelled values at any size from 800 × 300 up. Where
// the chosen readouts do not all fit at the normal label size, the labels get smaller (down to
// kSmallestLabelPixels), then the gaps between the panes; where they still do not fit, the first
// readouts get the panes and the plot says how many more there are.

#include <utility>
#include <vector>

#include "history/data/axis_ticks.hpp"

namespace quvo::history {

inline constexpr int kSmallestLabelPixels = 8;

// The height of a line of labels of a font `pixels` pixels high, with room to spare: the fonts
// the plot is drawn with (DejaVu, Noto, WenQuanYi) are at most 1.4 times their pixel size high.
double labelLineHeight(int pixels);

// A pane must hold three lines of labels and a little more.
double smallestPaneHeight(int labelPixels);

struct PaneLayout {
    int panes = 0;        // the first `panes` readouts get a pane
    int labelPixels = 0;  // pixel size of the labels' font
    double gap = 0;       // between two panes
    double paneHeight = 0;
};

// `readouts` readouts over `height` pixels, labels normally `normalPixels` pixels high.
PaneLayout layoutPanes(int readouts, double height, int normalPixels);

// The labelled values of a pane `pixels` high whose axis runs from lo (bottom) to hi (top), its
// labels a line of `lineHeight` pixels high: each label's line inside the pane, none over another.
// At 1, 2, 2.5 or 5 times a power of ten, as many as stand comfortably apart, never fewer than
// three while they fit one line apart; in a pane too low for three such steps, its bottom, middle
// and top values with the decimals that tell them apart.
std::vector<Tick> paneValueTicks(double lo, double hi, double pixels, double lineHeight);

// The axis of a curve whose values run from lo to hi: a little room below and above, and a flat
// curve in the middle of a small range around its value.
std::pair<double, double> paneAxisRange(double lo, double hi);

}  // namespace quvo::history
