/*
 * Paints the meter's absences and events over the plot and finds the words for whatever the
 * pointer rests on. The functions keep no state: each gets the gaps and a GapGeometry, whose x and
 * time convert between milliseconds and pixels, so painting and hit testing agree as long as both
 * are given the same geometry. The painter's settings are saved and put back around each layer.
 */
#include "history/gap_layer.hpp"

#include <QPainter>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace quvo::history {

namespace {
constexpr double kMarkSize = 5;   // half the width of an event's triangle, pixels
constexpr double kMarkReach = 6;  // how far from a mark the pointer still shows it
}  // namespace

void drawGaps(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g, const QColor& shade) {
    painter.save();
    painter.setClipRect(g.area);
    for (const Gap& gap : gaps.gaps()) {
        const double end = gap.endMs == Gap::kOpen ? g.endMs : static_cast<double>(gap.endMs);
        // An open gap that began after the newest record ends before it starts here; if it passes
        // this test it becomes a band one pixel wide at its start.
        if (end < g.t0 || static_cast<double>(gap.startMs) > g.t1) {
            continue;
        }
        const double x0 = std::max(g.area.left(), g.x(static_cast<double>(gap.startMs)));
        // At least a pixel, so that a short gap at a long view still shows.
        const double x1 = std::min(g.area.right(), std::max(x0 + 1, g.x(end)));
        const QRectF band(x0, g.area.top(), x1 - x0, g.area.height());
        QColor light = shade;
        light.setAlpha(70);
        painter.fillRect(band, light);
        painter.fillRect(band, QBrush(shade, Qt::BDiagPattern));
    }
    painter.restore();
}

void drawEventMarks(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g,
                    const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double y = g.area.bottom();
    for (const EventMark& mark : gaps.marks()) {
        const double ms = static_cast<double>(mark.ms);
        if (ms < g.t0 || ms > g.t1) {
            continue;
        }
        const double x = g.x(ms);
        // The base, 10 pixels wide, stands on the area's bottom edge with the tip 10 above it.
        // There is no clip, so a mark at either end of the view can reach 5 pixels past the side.
        const QPolygonF triangle{QPointF(x, y - 2 * kMarkSize), QPointF(x - kMarkSize, y),
                                 QPointF(x + kMarkSize, y)};
        painter.drawPolygon(triangle);
    }
    painter.restore();
}

QString gapToolTip(const MeterGaps& gaps, const GapGeometry& g, QPointF at) {
    if (!g.area.adjusted(-kMarkReach, 0, kMarkReach, 2 * kMarkSize).contains(at)) {
        return {};
    }
    // Near the axis: the events at the marks within reach.
    if (at.y() >= g.area.bottom() - 2 * kMarkSize - kMarkReach) {
        QStringList texts;
        for (const EventMark& mark : gaps.marks()) {
            const double ms = static_cast<double>(mark.ms);
            if (ms >= g.t0 && ms <= g.t1 && std::abs(g.x(ms) - at.x()) <= kMarkReach) {
                texts << mark.text;
            }
        }
        if (!texts.isEmpty()) {
            return texts.join(QStringLiteral("\n\n"));
        }
    }
    const auto ms = static_cast<std::int64_t>(std::floor(g.time(at.x())));
    const Gap* gap = gaps.gapAt(ms);
    // An open gap is shaded only as far as endMs, so beyond that the tip stays silent too.
    if (gap == nullptr || (gap->endMs == Gap::kOpen && static_cast<double>(ms) > g.endMs)) {
        return {};
    }
    return gapText(*gap);
}

}  // namespace quvo::history
