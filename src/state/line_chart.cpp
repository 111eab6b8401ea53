/*
 * Holds the chart's curves, scale and texts and works through a cursor: a caller selects a curve
 * and a point, and the name, colour and value calls then act on that selection. Each curve has
 * exactly pointCount_ points and the cursor stays inside both ranges, which is why the value calls
 * index without a check. Numbers out of range are brought to the nearest limit, but a cursor out
 * of range goes to 0. Every setter tells the view, even when nothing changed.
 */
#include "state/line_chart.hpp"

#include <algorithm>

namespace quvo {

namespace {

constexpr int kMaxCurves = 100;
constexpr int kMaxPoints = 100;
constexpr double kMaxValue = 10'000'000;
constexpr int kMaxScale = 10'000'000;
constexpr int kMaxDivisions = 100;
constexpr int kMaxDecimals = 10;

}  // namespace

LineChart::LineChart(const char* name)
    : Control(name),
      curves_(2),
      // "电压0-100V 电流0-10A 实时曲线图"
      title_(
          "\xB5\xE7\xD1\xB9"
          "0-100V "
          "\xB5\xE7\xC1\xF7"
          "0-10A "
          "\xCA\xB5\xCA\xB1\xC7\xFA\xCF\xDF\xCD\xBC") {
    // Colours carry red in the low byte, so the first curve is red and the second green.
    curves_[0].colour = 0x0000FF;
    curves_[1].colour = 0x00FF00;
    for (auto& curve : curves_) {
        curve.points.assign(static_cast<std::size_t>(pointCount_), 0.0);
    }
    // Writes the third point, so the chart must start with at least 3 points.
    curves_[0].points[2] = 45;
}

int LineChart::curveCount() const {
    return static_cast<int>(curves_.size());
}

void LineChart::setCurveCount(int count) {
    count = std::clamp(count, 1, kMaxCurves);
    if (count != curveCount()) {
        // Curves that stay keep everything; new ones are black, unnamed and all 0.
        Curve fresh;
        // New curves get the present number of points, or the cursor could run past their end.
        fresh.points.assign(static_cast<std::size_t>(pointCount_), 0.0);
        curves_.resize(static_cast<std::size_t>(count), fresh);
    }
    // The selection returns to the first curve even if the count stays the same.
    currentCurve_ = 0;
    changed();
}

int LineChart::currentCurve() const {
    return currentCurve_;
}

void LineChart::setCurrentCurve(int index) {
    // Not the nearest curve but the first: with 2 curves, index 2 selects curve 0.
    currentCurve_ = (index < 0 || index >= curveCount()) ? 0 : index;
    changed();
}

Text LineChart::curveName() const {
    return current().name;
}

void LineChart::setCurveName(const Text& name) {
    current().name = name;
    changed();
}

Colour LineChart::curveColor() const {
    return current().colour;
}

void LineChart::setCurveColor(Colour colour) {
    current().colour = colour;
    changed();
}

int LineChart::pointCount() const {
    return pointCount_;
}

void LineChart::setPointCount(int count) {
    pointCount_ = std::clamp(count, 1, kMaxPoints);
    // Point i stays point i; points beyond the old end are 0.
    for (auto& curve : curves_) {
        // Shrinking drops values for good: going from 5 points to 3 and back leaves points 3 and 4
        // at 0.
        curve.points.resize(static_cast<std::size_t>(pointCount_), 0.0);
    }
    if (currentPoint_ >= pointCount_) {
        currentPoint_ = 0;
    }
    changed();
}

int LineChart::currentPoint() const {
    return currentPoint_;
}

void LineChart::setCurrentPoint(int index) {
    currentPoint_ = (index < 0 || index >= pointCount_) ? 0 : index;
    changed();
}

double LineChart::pointValue() const {
    return current().points[static_cast<std::size_t>(currentPoint_)];
}

void LineChart::setPointValue(double value) {
    // Written this way round so that NaN (and -0) become +0 as well.
    if (!(value > 0)) {
        value = 0;
    }
    // The upper limit also catches infinity: both it and 12,000,000 are stored as 10,000,000.
    current().points[static_cast<std::size_t>(currentPoint_)] = std::min(value, kMaxValue);
    changed();
}

int LineChart::verticalMax() const {
    return verticalMax_;
}

void LineChart::setVerticalMax(int value) {
    // 0 is a permitted maximum, unlike the divisions, which stay at 1 or more.
    verticalMax_ = std::clamp(value, 0, kMaxScale);
    changed();
}

int LineChart::verticalDivisions() const {
    return verticalDivisions_;
}

void LineChart::setVerticalDivisions(int value) {
    verticalDivisions_ = std::clamp(value, 1, kMaxDivisions);
    changed();
}

int LineChart::valueDecimals() const {
    return valueDecimals_;
}

void LineChart::setValueDecimals(int value) {
    valueDecimals_ = std::clamp(value, 0, kMaxDecimals);
    changed();
}

Text LineChart::tipTemplate() const {
    return tipTemplate_;
}

void LineChart::setTipTemplate(const Text& tip) {
    tipTemplate_ = tip;
    changed();
}

Text LineChart::title() const {
    return title_;
}

Text LineChart::tipText(int curve, int point) const {
    // Takes its own indexes and leaves the cursor alone. One out of range gives an empty text
    // instead of falling back to 0.
    if (curve < 0 || curve >= curveCount() || point < 0 || point >= pointCount_) {
        return {};
    }
    const double value =
        curves_[static_cast<std::size_t>(curve)].points[static_cast<std::size_t>(point)];
    return replaceText(tipTemplate_, "${v}", formatFixed(value, valueDecimals_));
}

}  // namespace quvo
