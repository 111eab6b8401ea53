#pragma once
// The window's design: every control's view at its design place, with its design face.

#include <QWidget>
#include <vector>

namespace quvo {

struct Controls;
class EditBoxView;

struct WindowViews {
    // The edit boxes' views, which bring pending texts to the screen on demand.
    std::vector<EditBoxView*> edits;
    // Client-area rows: the top of the range row (the compact window ends above it) and the
    // bottom of the chart (the full window shows it whole).
    int rangeRowTop = 0;
    int chartBottom = 0;
};

// Builds a view of every control as a child of `window` (the client area).
WindowViews buildWindowViews(QWidget* window, Controls& controls);

}  // namespace quvo
