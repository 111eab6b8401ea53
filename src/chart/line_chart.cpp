// Placeholder: the painted chart is being written.
#include "chart/line_chart.hpp"

namespace quvo {
// Both curves exist from construction with 60 zeroed points each, so a point can be read or set
// before any set-up call. The selectable point count must not exceed 60, as point access is
// unchecked.
LineChart::LineChart(QWidget* parent) : QWidget(parent), curves_(2) {
    for (auto& c : curves_) c.points.assign(60, 0.0);
    curves_[0].points[2] = 45;
}
int LineChart::curveCount() const { return static_cast<int>(curves_.size()); }
// The count passed in is ignored and the curves keep their data; only the selection returns to the
// first.
void LineChart::setCurveCount(int) { currentCurve_ = 0; }
int LineChart::currentCurve() const { return currentCurve_; }
// An index out of range selects curve 0 instead of the nearest: with two curves, 2 gives 0, not 1.
// This keeps the unchecked curve lookups valid.
void LineChart::setCurrentCurve(int i) { currentCurve_ = (i < 0 || i >= curveCount()) ? 0 : i; }
Text LineChart::curveName() const { return curves_[currentCurve_].name; }
void LineChart::setCurveName(const Text& n) { curves_[currentCurve_].name = n; }
Colour LineChart::curveColor() const { return curves_[currentCurve_].colour; }
void LineChart::setCurveColor(Colour c) { curves_[currentCurve_].colour = c; }
int LineChart::pointCount() const { return pointCount_; }
void LineChart::setPointCount(int) {}
int LineChart::currentPoint() const { return currentPoint_; }
// Falls back to point 0 in the same way, but tests against the point count, not the vector's size.
void LineChart::setCurrentPoint(int i) { currentPoint_ = (i < 0 || i >= pointCount_) ? 0 : i; }
double LineChart::pointValue() const { return curves_[currentCurve_].points[currentPoint_]; }
// Writes where both selections meet. Changing the curve leaves the point selected, so callers set
// both first, as scrollCurves does.
void LineChart::setPointValue(double v) { curves_[currentCurve_].points[currentPoint_] = v; }
int LineChart::verticalMax() const { return verticalMax_; }
void LineChart::setVerticalMax(int v) { verticalMax_ = v; }
int LineChart::verticalDivisions() const { return verticalDivisions_; }
void LineChart::setVerticalDivisions(int v) { verticalDivisions_ = v; }
int LineChart::valueDecimals() const { return valueDecimals_; }
void LineChart::setValueDecimals(int v) { valueDecimals_ = v; }
Text LineChart::tipTemplate() const { return tipTemplate_; }
void LineChart::setTipTemplate(const Text& t) { tipTemplate_ = t; }
Text LineChart::title() const { return title_; }
Text LineChart::tipText(int, int) const { return {}; }
void LineChart::paintEvent(QPaintEvent*) {}
bool LineChart::event(QEvent* e) { return QWidget::event(e); }
}  // namespace quvo
