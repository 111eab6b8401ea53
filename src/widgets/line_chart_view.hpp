#pragma once
// The line-chart control: named, coloured curves with the same number of double-valued points
// each, addressed through a current curve and a current point, a settable vertical scale and a
// value tip. Painted by hand on a QWidget; every setting change schedules one coalesced repaint.

#include <QWidget>
#include <optional>
#include <vector>

#include "app/numeric_text.hpp"
#include "app/toolkit.hpp"

namespace quvo {

class LineChart final : public QWidget {
  public:
    explicit LineChart(QWidget* parent = nullptr);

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

    // Where the picture puts things at the present size, font and scale (see chart_geometry).
    QRect plotRect() const;
    QPointF pointPosition(int curve, int point) const;
    struct PointRef {
        int curve = 0;
        int point = 0;
    };
    // The point whose marker lies under `pos`, the last-drawn (topmost) curve first.
    std::optional<PointRef> markerAt(QPoint pos) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    struct Curve {
        Text name;
        Colour colour = 0;
        std::vector<double> points;
    };
    int labelWidth() const;  // of the widest step label
    QPointF pointPosition(const QRect& plot, int curve, int point) const;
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
