#pragma once
// The line chart painted by hand on a QWidget; every change of its control schedules one
// coalesced repaint.

#include <QWidget>
#include <optional>

#include "state/line_chart.hpp"
#include "widgets/control_views.hpp"

namespace quvo {

class LineChartView final : public QWidget, Follows<LineChart> {
  public:
    LineChartView(QWidget* parent, LineChart& chart);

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
    void controlChanged() override { update(); }
    int labelWidth() const;  // of the widest step label
    QPointF pointPosition(const QRect& plot, int curve, int point) const;
};

}  // namespace quvo
