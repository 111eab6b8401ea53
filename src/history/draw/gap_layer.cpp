#include "history/draw/gap_layer.hpp"

#include <QPainter>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quvo::history {

namespace {
constexpr double kMarkSize = 5;   // half the width of an event's triangle, pixels
constexpr double kMarkReach = 6;  // how far from a mark the pointer still shows it
}  // namespace

void drawGaps(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g, const QColor& shade) {
    painter.save();
    painter.setClipRect(g.area);
    QColor light = shade;
    light.setAlpha(70);
    const auto paint = [&](double x0, double x1) {
        const QRectF band(x0, g.area.top(), x1 - x0, g.area.height());
        painter.fillRect(band, light);
        painter.fillRect(band, QBrush(shade, Qt::BDiagPattern));
    };
    // Gaps do not overlap, so their ends are in order too: the first one that reaches into the
    // view, then on to the view's end. Gaps closer than a pixel are one band, so that a day of
    // thousands of gaps costs a band per pixel column at most.
    const std::vector<Gap>& all = gaps.gaps();
    auto it = std::lower_bound(all.begin(), all.end(), g.t0, [&](const Gap& gap, double t) {
        const double end = gap.endMs == Gap::kOpen ? g.endMs : static_cast<double>(gap.endMs);
        return end < t;
    });
    std::optional<std::pair<double, double>> run;
    for (; it != all.end() && static_cast<double>(it->startMs) <= g.t1; ++it) {
        const double end = it->endMs == Gap::kOpen ? g.endMs : static_cast<double>(it->endMs);
        if (end < g.t0) {
            continue;
        }
        const double x0 = std::max(g.area.left(), g.x(static_cast<double>(it->startMs)));
        // At least a pixel, so that a short gap at a long view still shows.
        const double x1 = std::min(g.area.right(), std::max(x0 + 1, g.x(end)));
        if (run && x0 <= run->second + 1) {
            run->second = std::max(run->second, x1);
            continue;
        }
        if (run) {
            paint(run->first, run->second);
        }
        run = std::make_pair(x0, x1);
    }
    if (run) {
        paint(run->first, run->second);
    }
    painter.restore();
}

namespace {
// The marks from the first at or after `ms` on.
std::vector<EventMark>::const_iterator firstMarkFrom(const std::vector<EventMark>& marks,
                                                     double ms) {
    return std::lower_bound(marks.begin(), marks.end(), ms, [](const EventMark& m, double t) {
        return static_cast<double>(m.ms) < t;
    });
}
// The tool tip names this many events at most; a crowd of them is counted.
constexpr int kMarksNamed = 5;
}  // namespace

void drawEventMarks(QPainter& painter, const MeterGaps& gaps, const GapGeometry& g,
                    const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double y = g.area.bottom();
    const std::vector<EventMark>& marks = gaps.marks();
    const double msPerPixel = (g.t1 - g.t0) / std::max(1.0, g.area.width());
    // One triangle per pixel column at most: the next one drawn is the first a pixel further.
    for (auto it = firstMarkFrom(marks, g.t0);
         it != marks.end() && static_cast<double>(it->ms) <= g.t1;) {
        const double ms = static_cast<double>(it->ms);
        const double x = g.x(ms);
        const QPolygonF triangle{QPointF(x, y - 2 * kMarkSize), QPointF(x - kMarkSize, y),
                                 QPointF(x + kMarkSize, y)};
        painter.drawPolygon(triangle);
        it = std::max(it + 1, firstMarkFrom(marks, ms + msPerPixel));
    }
    painter.restore();
}

QString gapToolTip(const MeterGaps& gaps, const GapGeometry& g, QPointF at) {
    if (!g.area.adjusted(-kMarkReach, 0, kMarkReach, 2 * kMarkSize).contains(at)) {
        return {};
    }
    // Near the axis: the events at the marks within reach.
    if (at.y() >= g.area.bottom() - 2 * kMarkSize - kMarkReach) {
        const std::vector<EventMark>& marks = gaps.marks();
        const double from = std::max(g.t0, g.time(at.x() - kMarkReach));
        const double to = std::min(g.t1, g.time(at.x() + kMarkReach));
        QStringList texts;
        auto it = firstMarkFrom(marks, from);
        const auto end = firstMarkFrom(marks, std::nextafter(to, INFINITY));
        for (; it != end && texts.size() < kMarksNamed; ++it) {
            texts << gaps.markText(*it);
        }
        if (const auto more = end - it; more > 0) {
            texts << QStringLiteral("and %1 more events here: zoom in to tell them apart")
                         .arg(QString::number(more));
        }
        if (!texts.isEmpty()) {
            return texts.join(QStringLiteral("\n\n"));
        }
    }
    const auto ms = static_cast<std::int64_t>(std::floor(g.time(at.x())));
    const Gap* gap = gaps.gapAt(ms);
    if (gap == nullptr || (gap->endMs == Gap::kOpen && static_cast<double>(ms) > g.endMs)) {
        return {};
    }
    return gapText(*gap);
}

}  // namespace quvo::history
