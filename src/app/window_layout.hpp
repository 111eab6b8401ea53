#pragma once
// The window's design: every control's view at its design place, with its design face.

#include <QWidget>
#include <vector>

namespace quvo {

struct Controls;
class EditBoxView;

// Builds a view of every control as a child of `window` (the client area). Returns the edit
// boxes' views, which bring pending texts to the screen on demand.
std::vector<EditBoxView*> buildWindowViews(QWidget* window, Controls& controls);

}  // namespace quvo
