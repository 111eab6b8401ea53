#pragma once
// The line-chart control: named, coloured curves with the same number of double-valued points
// each, addressed through a current curve and a current point, a settable vertical scale and a
// value tip. Holds the data only; a view (src/widgets) paints it, once per batch of changes.

#include <vector>

#include "state/control_kinds.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

class LineChart final : public Control {
  public:
    explicit LineChart(const char* name);

    int curveCount() const;
    void setCurveCount(int count);  // 1..100; the present count changes nothing but currentCurve
    int currentCurve() const;
    void setCurrentCurve(int index);  // outside 0..curveCount-1 selects 0
    Text curveName() const;
    void setCurveName(const Text& name);
    Colour curveColor() const;
    void setCurveColor(Colour colour);

    int pointCount() const;
    void setPointCount(int count);  // 1..100
    int currentPoint() const;
    void setCurrentPoint(int index);  // outside 0..pointCount-1 selects 0
    double pointValue() const;
    void setPointValue(double value);  // below 0 or NaN stored as 0, above 10,000,000 as 10,000,000

    int verticalMax() const;
    void setVerticalMax(int value);  // 0..10,000,000
    int verticalDivisions() const;
    void setVerticalDivisions(int value);  // 1..100
    int valueDecimals() const;
    void setValueDecimals(int value);  // 0..10
    Text tipTemplate() const;
    void setTipTemplate(const Text& tip);  // "${v}" stands for the value text
    Text title() const;                    // stored, never drawn

    // The tip shown for point `point` of curve `curve`.
    Text tipText(int curve, int point) const;

    // For views: any curve's colour and points, whatever the current curve.
    Colour colourOf(int curve) const { return curves_[static_cast<std::size_t>(curve)].colour; }
    double valueAt(int curve, int point) const {
        return curves_[static_cast<std::size_t>(curve)].points[static_cast<std::size_t>(point)];
    }

  private:
    struct Curve {
        Text name;
        Colour colour = 0;
        std::vector<double> points;
    };
    Curve& current() { return curves_[static_cast<std::size_t>(currentCurve_)]; }
    const Curve& current() const { return curves_[static_cast<std::size_t>(currentCurve_)]; }

    std::vector<Curve> curves_;
    int pointCount_ = 60;
    int currentCurve_ = 0;
    int currentPoint_ = 0;
    int verticalMax_ = 10;
    int verticalDivisions_ = 10;
    int valueDecimals_ = 3;
    Text tipTemplate_ = "${v}";
    Text title_;
};

}  // namespace quvo
