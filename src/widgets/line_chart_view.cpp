/*
 * Draws a line chart from the followed control and shows a tip for the marker under the mouse.
 * Painting and hit testing go through the same chain: the widest step label sets the left margin,
 * that fixes the plot rectangle, and the rectangle places each point, so a tip matches what is on
 * screen. None of this is cached, so a change of size, font or data needs only a repaint. Code
 * that reads the control checks `model_` for null first, except `pointPosition`, which leaves that
 * to its caller.
 */
#include "widgets/line_chart_view.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "text/gbk.hpp"
#include "widgets/chart_geometry.hpp"
#include "widgets/control_views.hpp"

namespace quvo {

namespace {
constexpr Colour kGridColour = 0x808080;
}  // namespace

LineChartView::LineChartView(QWidget* parent, LineChart& chart)
    : QWidget(parent), Follows<LineChart>(chart) {
    // `viewOf` finds the view by this object name, so it must stay the control's own name.
    setObjectName(QString::fromUtf8(chart.name()));
    follow();
}

// Measures the labels of both ends too: 5 divisions give 6 labels. Without a control the width is
// 0, so `plotRect` still works.
int LineChartView::labelWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    if (model_ == nullptr) {
        return widest;
    }
    for (int k = 0; k <= model_->verticalDivisions(); ++k) {
        const Text label =
            intToText(chart::stepValue(k, model_->verticalMax(), model_->verticalDivisions()));
        widest = std::max(widest, metrics.horizontalAdvance(fromGbk(label)));
    }
    return widest;
}

QRect LineChartView::plotRect() const {
    return chart::plotRect(size(), labelWidth(), QFontMetrics(font()).height());
}

QPointF LineChartView::pointPosition(int curve, int point) const {
    return pointPosition(plotRect(), curve, point);
}

// Takes the plot rectangle from the caller so that a loop over points does not measure every label
// again for each one.
QPointF LineChartView::pointPosition(const QRect& plot, int curve, int point) const {
    const double value = model_->valueAt(curve, point);
    return chart::pointPosition(plot, point, model_->pointCount(), value, model_->verticalMax());
}

std::optional<LineChartView::PointRef> LineChartView::markerAt(QPoint pos) const {
    if (model_ == nullptr) {
        return std::nullopt;
    }
    const QRect plot = plotRect();
    // Backwards, because painting goes forwards and later curves cover earlier ones. Within a
    // curve the lowest matching index wins.
    for (int c = model_->curveCount() - 1; c >= 0; --c) {
        for (int p = 0; p < model_->pointCount(); ++p) {
            if (chart::markerHitRect(pointPosition(plot, c, p)).contains(pos)) {
                return PointRef{c, p};
            }
        }
    }
    return std::nullopt;
}

void LineChartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Filled before the null check, so a view without its control shows plain background.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (model_ == nullptr) {
        return;
    }

    const QFontMetrics metrics(font());
    const QRect plot = chart::plotRect(size(), labelWidth(), metrics.height());
    const int divisions = model_->verticalDivisions();

    // Dotted grid at every step below the top, one pixel on, one off.
    QPen grid(toQColor(kGridColour), 1);
    // Dash lengths count in pen widths, so they are pixels only while the pen is 1 wide.
    grid.setDashPattern({1, 1});
    painter.setPen(grid);
    for (int k = 1; k < divisions; ++k) {
        const int y = chart::stepY(plot, k, divisions);
        painter.drawLine(plot.left() + 1, y, plot.right() - 1, y);
    }

    // Frame, ticks and step labels.
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));  // a stroked QRect grows by the pen
    const int stride = chart::labelStride(divisions, plot.bottom() - plot.top(), metrics.height());
    for (int k = 0; k <= divisions; ++k) {
        const int y = chart::stepY(plot, k, divisions);
        painter.drawLine(plot.left() - chart::kTickLength, y, plot.left() - 1, y);
        // Every step has a tick, but only multiples of the stride get text: with 5 divisions and a
        // stride of 2, steps 0, 2 and 4.
        if (k % stride != 0) {
            continue;
        }
        const int right = plot.left() - chart::kTickLength - chart::kLabelGap;
        // One text line high and centred on the tick; it starts at x = 0, so `right` is also its
        // width.
        const QRect box(0, y - metrics.height() / 2, right, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                         fromGbk(intToText(chart::stepValue(k, model_->verticalMax(), divisions))));
    }

    // Curves in order, lines through the points and a marker on each. One segment at a time: round
    // caps meet as round joins, and the raster engine fills small outlines far faster than one long
    // self-crossing one (docs/performance.md).
    for (int c = 0; c < model_->curveCount(); ++c) {
        const QColor colour = toQColor(model_->colourOf(c));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(
            QPen(colour, chart::kCurveWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPointF previous;
        for (int p = 0; p < model_->pointCount(); ++p) {
            const QPointF corner = chart::snapped(pointPosition(plot, c, p));
            if (p > 0) {
                painter.drawLine(previous, corner);
            }
            previous = corner;
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Markers follow in a second pass so that the curve's own lines do not cover them; a curve
        // with one point shows just its marker.
        for (int p = 0; p < model_->pointCount(); ++p) {
            painter.fillRect(chart::markerRect(pointPosition(plot, c, p)), colour);
        }
    }
}

bool LineChartView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && model_ != nullptr) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto hit = markerAt(help->pos())) {
            QToolTip::showText(help->globalPos(), fromGbk(model_->tipText(hit->curve, hit->point)),
                               this);
        } else {
            QToolTip::hideText();
            // Ignoring the event lets Qt offer the tip request to the parent widget.
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace quvo
