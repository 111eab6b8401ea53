/*
 * Draws runs over time as dots in two panes that share one time axis, charge above energy, each
 * with its own value scale. setTrend stores the trend and asks for a repaint; paintEvent and
 * writeTrendPicture both go through render, so the window and a picture file get the same drawing
 * at their own sizes. render maps wall-clock milliseconds to x once for both panes, then works out
 * a value range and its y mapping afresh for each. The points must come in order of start, since
 * the first and the last set the time range and the dates in the title.
 */
#include "history/draw/trend_plot.hpp"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "history/data/axis_ticks.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/pane_layout.hpp"
#include "state/clock.hpp"

namespace quvo::history {

namespace {

// Pixels around the panes: the left margin holds the value labels, the bottom one the tick labels
// with the axis title under them.
constexpr double kLeft = 78;
constexpr double kRight = 16;
constexpr double kBottom = 46;
constexpr double kPaneGap = 10;
constexpr double kDayMs = 86400000;

// A real instant as the local wall clock reads it, as the time axis's labels count.
double wallMs(qint64 msecs) {
    return static_cast<double>(localTimeAt(msecs).wallMilliseconds());
}

// What differs between the two panes, held as pointers to members so that one loop in render can
// draw either measure from the same points.
struct Measure {
    QString title;
    QRgb colour;
    double TrendPoint::*value;
    double TrendPoint::*change;
    const std::optional<TrendLine> Trend::*fit;
};

}  // namespace

QString changeText(double percent) {
    if (!std::isfinite(percent)) {
        return QStringLiteral("\u2013");
    }
    // Rounding comes before the sign is chosen, so the sign fits the digits shown: -0.04 gives
    // "0.0 %" without a minus, while -0.06 gives "-0.1 %".
    const double rounded = std::round(percent * 10) / 10;
    return (rounded > 0   ? QStringLiteral("+")
            : rounded < 0 ? QStringLiteral("-")
                          : QString()) +
           QLocale(QLocale::English).toString(std::abs(rounded), 'f', 1) + QStringLiteral(" %");
}

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 320);
    // Spares Qt clearing the widget before a paint; this holds as long as render fills the whole
    // area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendPlot::setTrend(Trend trend) {
    trend_ = std::move(trend);
    update();
}

QString TrendPlot::title() const {
    const Trend& t = trend_;
    if (t.points.empty()) {
        return tr("%1: no run of that name").arg(t.pattern);
    }
    const auto date = [](qint64 msecs) {
        return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd"));
    };
    const auto n = static_cast<int>(t.points.size());
    QString text =
        (n == 1
             ? tr("%1: 1 run on %2").arg(t.pattern, date(t.points.front().startedMsecs))
             : tr("%1: %2 runs from %3 to %4")
                   .arg(t.pattern)
                   .arg(n)
                   .arg(date(t.points.front().startedMsecs), date(t.points.back().startedMsecs)));
    QStringList fitted;
    // Each fit may be missing on its own, so the title names both changes, one or neither.
    if (const std::optional<double> charge = t.fittedChange(t.chargeFit)) {
        fitted << tr("capacity %1").arg(changeText(*charge));
    }
    if (const std::optional<double> energy = t.fittedChange(t.energyFit)) {
        fitted << tr("energy %1").arg(changeText(*energy));
    }
    if (!fitted.isEmpty()) {
        text += tr(", fitted %1").arg(fitted.join(QStringLiteral(", ")));
    }
    return text;
}

void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter, size());
}

void TrendPlot::render(QPainter& painter, QSize size) const {
    // The painter is the caller's, so each way out must restore it, the early return for an empty
    // trend too.
    painter.save();
    const QPalette& pal = palette();
    painter.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor text = pal.color(QPalette::Text);
    const QColor grid = QColor::fromRgb(0xdddddd);
    const QFontMetricsF metrics(painter.font());
    const double top = 8 + metrics.height() + 6;
    // A very small size would make these negative; the floor of 1 keeps the mappings on a positive
    // width and height.
    const QRectF area(kLeft, top, std::max(1.0, size.width() - kLeft - kRight),
                      std::max(1.0, size.height() - top - kBottom));
    painter.setPen(text);
    painter.drawText(QPointF(kLeft, 8 + metrics.ascent()), title());
    const std::vector<TrendPoint>& points = trend_.points;
    if (points.empty()) {
        painter.drawText(area, Qt::AlignCenter, tr("No run to draw."));
        painter.restore();
        return;
    }

    // Time: the runs' dates with a margin, at least a day.
    double t0 = wallMs(points.front().startedMsecs);
    double t1 = wallMs(points.back().startedMsecs);
    // With 40 days between the first and last run this is 2 days a side. For a single run it is
    // half a day, which makes the span one day and keeps px from dividing by zero.
    const double margin = std::max((t1 - t0) * 0.05, kDayMs / 2);
    t0 -= margin;
    t1 += margin;
    const auto px = [&](double ms) { return area.left() + (ms - t0) / (t1 - t0) * area.width(); };
    for (const Tick& tick : timeTicks(t0, t1, area.width(), 110)) {
        const double x = px(tick.at);
        painter.setPen(grid);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // Marks of a day or more show the date; finer ones the clock, with the date below.
        const auto ms = static_cast<std::int64_t>(tick.at);
        // Wall-clock milliseconds divide evenly by a day at midnight: 172800000 shows its date,
        // while 194400000, six hours later, keeps the tick's own label.
        const QString label =
            ms % static_cast<std::int64_t>(kDayMs) == 0 ? dateText(ms) : tick.label;
        painter.setPen(text);
        const double w = metrics.horizontalAdvance(label);
        // Centred under its mark, but pushed inward where it would run past the picture's edge.
        painter.drawText(QPointF(std::clamp(x - w / 2, 0.0, size.width() - w),
                                 area.bottom() + 6 + metrics.ascent()),
                         label);
    }
    painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(tr("Run started")) / 2,
                             area.bottom() + 8 + 2 * metrics.height()),
                     tr("Run started"));

    const std::array<Measure, 2> measures = {{
        {tr("Capacity (mAh)"), info(Channel::Charge).colour, &TrendPoint::charge,
         &TrendPoint::chargeChange, &Trend::chargeFit},
        {tr("Energy (mWh)"), info(Channel::Energy).colour, &TrendPoint::energy,
         &TrendPoint::energyChange, &Trend::energyFit},
    }};
    const double paneHeight = (area.height() - kPaneGap) / 2;
    for (std::size_t m = 0; m < measures.size(); ++m) {
        const Measure& measure = measures[m];
        const QRectF pane(area.left(),
                          area.top() + static_cast<double>(m) * (paneHeight + kPaneGap),
                          area.width(), paneHeight);
        double lo = points.front().*measure.value;
        double hi = lo;
        for (const TrendPoint& p : points) {
            lo = std::min(lo, p.*measure.value);
            hi = std::max(hi, p.*measure.value);
        }
        // The range must not be empty, or py would divide by zero. If every run gave 2500, the
        // spread is 0 and the pad is 1 % of 2500, so 25: the pane runs from 2475 to 2562.5. The
        // 0.001 covers values that are all zero.
        const double pad = std::max((hi - lo) * 0.15, std::max(std::abs(hi) * 0.01, 0.001));
        // Room above for the pane's title and the changes written over the dots.
        lo -= pad;
        hi += 2.5 * pad;
        // Qt's y grows downwards, so the value is measured up from the pane's bottom edge.
        const auto py = [&](double v) {
            return pane.bottom() - (v - lo) / (hi - lo) * pane.height();
        };
        for (const Tick& tick : paneValueTicks(lo, hi, pane.height(), metrics.height())) {
            const double y = py(tick.at);
            painter.setPen(grid);
            painter.drawLine(QPointF(pane.left(), y), QPointF(pane.right(), y));
            painter.setPen(text);
            painter.drawText(QPointF(pane.left() - 6 - metrics.horizontalAdvance(tick.label),
                                     y + metrics.ascent() / 2 - 1),
                             tick.label);
        }
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawRect(pane);
        const QColor colour = QColor::fromRgb(measure.colour);
        painter.setPen(colour);
        painter.drawText(pane.topLeft() + QPointF(6, 4 + metrics.ascent()), measure.title);

        // The range comes from the dots alone, so the fitted line can leave it; the clip keeps it
        // out of the other pane. The inner save and restore lift the clip before the next pane is
        // drawn.
        painter.save();
        painter.setClipRect(pane.adjusted(0, 0, 1, 1));
        if (const std::optional<TrendLine>& fit = trend_.*measure.fit) {
            // The fit counts days from the first run, not from the axis's start, so the left end
            // is negative: with a margin of half a day the line starts at day -0.5.
            const double d0 = (t0 - wallMs(points.front().startedMsecs)) / kDayMs;
            const double d1 = (t1 - wallMs(points.front().startedMsecs)) / kDayMs;
            painter.setPen(QPen(colour.darker(140), 1.2, Qt::DashLine));
            painter.drawLine(QPointF(px(t0), py(fit->at(d0))), QPointF(px(t1), py(fit->at(d1))));
        }
        // Each run a dot, with its change from the first where there is room for the labels.
        const bool labels = area.width() / static_cast<double>(points.size()) >
                            metrics.horizontalAdvance(QStringLiteral("-00.0 %")) + 4;
        for (const TrendPoint& p : points) {
            const QPointF at(px(wallMs(p.startedMsecs)), py(p.*measure.value));
            painter.setPen(QPen(colour.darker(150), 1));
            painter.setBrush(colour);
            painter.drawEllipse(at, 3.5, 3.5);
            // The first run is what the changes are measured from, so it gets no label. It is told
            // by its address, as another run may have the same values.
            if (labels && &p != &points.front()) {
                const QString change = changeText(p.*measure.change);
                painter.setPen(text);
                painter.drawText(at + QPointF(-metrics.horizontalAdvance(change) / 2, -8), change);
            }
        }
        painter.restore();
    }
    painter.restore();
}

bool writeTrendPicture(const TrendPlot& plot, QSize size, const QString& path, QString* error) {
    return writePicture([&](QPainter& painter, QSize at) { plot.render(painter, at); }, plot.font(),
                        size, path, error);
}

}  // namespace quvo::history
