#pragma once
// The plot's layer for the meter's absence: the gaps shaded across the panes, the events as
// small marks on the time axis, and what the pointer's tool tip says over either. Painting over
// the plot's geometry only (the plot area and the view's time span), so the plot calls it as
// one more layer.

#include <QColor>
#include <QRectF>
#include <QString>

#include "history/data/meter_gaps.hpp"

class QPainter;

namespace quvo::history {

struct GapGeometry {
    QRectF area;    // the panes together
    double t0 = 0;  // the view's time span, ms
    double t1 = 1;
    double endMs = 0;  // where a gap that is still open is shaded to (the newest record)
    double x(double ms) const { return area.left() + (ms - t0) / (t1 - t0) * area.width(); }
    double time(double x) const { return t0 + (x - area.left()) / area.width() * (t1 - t0); }
};

// Behind the curves: each gap as a hatched band of `shade` across the panes.
void drawGaps(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g, const QColor& shade);
// On the time axis: a small triangle per event, below the panes.
void drawEventMarks(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g,
                    const QColor& colour);
// At the pointer: the events of a mark under it (at the time axis), else the gap it is in;
// "" where there is neither.
QString gapToolTip(const MeterGaps& gaps, const GapGeometry& g, QPointF at);

}  // namespace quvo::history
