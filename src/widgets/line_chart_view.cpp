#include "chart/line_chart.hpp"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/gbk.hpp"
#include "chart/chart_geometry.hpp"

namespace quvo {

namespace {

constexpr int kMaxCurves = 100;
constexpr int kMaxPoints = 100;
constexpr double kMaxValue = 10'000'000;
constexpr int kMaxScale = 10'000'000;
constexpr int kMaxDivisions = 100;
constexpr int kMaxDecimals = 10;

constexpr Colour kGridColour = 0x808080;

}  // namespace

LineChart::LineChart(QWidget* parent)
    : QWidget(parent),
      curves_(2),
      // "电压0-100V 电流0-10A 实时曲线图"
      title_(
          "\xB5\xE7\xD1\xB9"
          "0-100V "
          "\xB5\xE7\xC1\xF7"
          "0-10A "
          "\xCA\xB5\xCA\xB1\xC7\xFA\xCF\xDF\xCD\xBC") {
    curves_[0].colour = 0x0000FF;
    curves_[1].colour = 0x00FF00;
    for (auto& curve : curves_) {
        curve.points.assign(static_cast<std::size_t>(pointCount_), 0.0);
    }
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
        fresh.points.assign(static_cast<std::size_t>(pointCount_), 0.0);
        curves_.resize(static_cast<std::size_t>(count), fresh);
    }
    currentCurve_ = 0;
    update();
}

int LineChart::currentCurve() const {
    return currentCurve_;
}

void LineChart::setCurrentCurve(int index) {
    currentCurve_ = (index < 0 || index >= curveCount()) ? 0 : index;
    update();
}

Text LineChart::curveName() const {
    return current().name;
}

void LineChart::setCurveName(const Text& name) {
    current().name = name;
    update();
}

Colour LineChart::curveColor() const {
    return current().colour;
}

void LineChart::setCurveColor(Colour colour) {
    current().colour = colour;
    update();
}

int LineChart::pointCount() const {
    return pointCount_;
}

void LineChart::setPointCount(int count) {
    pointCount_ = std::clamp(count, 1, kMaxPoints);
    // Point i stays point i; points beyond the old end are 0.
    for (auto& curve : curves_) {
        curve.points.resize(static_cast<std::size_t>(pointCount_), 0.0);
    }
    if (currentPoint_ >= pointCount_) {
        currentPoint_ = 0;
    }
    update();
}

int LineChart::currentPoint() const {
    return currentPoint_;
}

void LineChart::setCurrentPoint(int index) {
    currentPoint_ = (index < 0 || index >= pointCount_) ? 0 : index;
    update();
}

double LineChart::pointValue() const {
    return current().points[static_cast<std::size_t>(currentPoint_)];
}

void LineChart::setPointValue(double value) {
    // Written this way round so that NaN (and -0) become +0 as well.
    if (!(value > 0)) {
        value = 0;
    }
    current().points[static_cast<std::size_t>(currentPoint_)] = std::min(value, kMaxValue);
    update();
}

int LineChart::verticalMax() const {
    return verticalMax_;
}

void LineChart::setVerticalMax(int value) {
    verticalMax_ = std::clamp(value, 0, kMaxScale);
    update();
}

int LineChart::verticalDivisions() const {
    return verticalDivisions_;
}

void LineChart::setVerticalDivisions(int value) {
    verticalDivisions_ = std::clamp(value, 1, kMaxDivisions);
    update();
}

int LineChart::valueDecimals() const {
    return valueDecimals_;
}

void LineChart::setValueDecimals(int value) {
    valueDecimals_ = std::clamp(value, 0, kMaxDecimals);
    update();
}

Text LineChart::tipTemplate() const {
    return tipTemplate_;
}

void LineChart::setTipTemplate(const Text& tip) {
    tipTemplate_ = tip;
    update();
}

Text LineChart::title() const {
    return title_;
}

Text LineChart::tipText(int curve, int point) const {
    if (curve < 0 || curve >= curveCount() || point < 0 || point >= pointCount_) {
        return {};
    }
    const double value =
        curves_[static_cast<std::size_t>(curve)].points[static_cast<std::size_t>(point)];
    return replaceText(tipTemplate_, "${v}", formatFixed(value, valueDecimals_));
}

int LineChart::labelWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int k = 0; k <= verticalDivisions_; ++k) {
        const Text label = intToText(chart::stepValue(k, verticalMax_, verticalDivisions_));
        widest = std::max(widest, metrics.horizontalAdvance(fromGbk(label)));
    }
    return widest;
}

QRect LineChart::plotRect() const {
    return chart::plotRect(size(), labelWidth(), QFontMetrics(font()).height());
}

QPointF LineChart::pointPosition(int curve, int point) const {
    return pointPosition(plotRect(), curve, point);
}

QPointF LineChart::pointPosition(const QRect& plot, int curve, int point) const {
    const double value =
        curves_[static_cast<std::size_t>(curve)].points[static_cast<std::size_t>(point)];
    return chart::pointPosition(plot, point, pointCount_, value, verticalMax_);
}

std::optional<LineChart::PointRef> LineChart::markerAt(QPoint pos) const {
    const QRect plot = plotRect();
    for (int c = curveCount() - 1; c >= 0; --c) {
        for (int p = 0; p < pointCount_; ++p) {
            if (chart::markerHitRect(pointPosition(plot, c, p)).contains(pos)) {
                return PointRef{c, p};
            }
        }
    }
    return std::nullopt;
}

void LineChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));

    const QFontMetrics metrics(font());
    const QRect plot = chart::plotRect(size(), labelWidth(), metrics.height());
    const int divisions = verticalDivisions_;

    // Dotted grid at every step below the top, one pixel on, one off.
    QPen grid(toQColor(kGridColour), 1);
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
        if (k % stride != 0) {
            continue;
        }
        const int right = plot.left() - chart::kTickLength - chart::kLabelGap;
        const QRect box(0, y - metrics.height() / 2, right, metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                         fromGbk(intToText(chart::stepValue(k, verticalMax_, divisions))));
    }

    // Curves in order, each as lines through its points with a marker on every point.
    for (int c = 0; c < curveCount(); ++c) {
        const QColor colour = toQColor(curves_[static_cast<std::size_t>(c)].colour);
        QPainterPath path;
        for (int p = 0; p < pointCount_; ++p) {
            const QPointF corner = chart::snapped(pointPosition(plot, c, p));
            p == 0 ? path.moveTo(corner) : path.lineTo(corner);
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.strokePath(
            path, QPen(colour, chart::kCurveWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (int p = 0; p < pointCount_; ++p) {
            painter.fillRect(chart::markerRect(pointPosition(plot, c, p)), colour);
        }
    }
}

bool LineChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto hit = markerAt(help->pos())) {
            QToolTip::showText(help->globalPos(), fromGbk(tipText(hit->curve, hit->point)), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace quvo
