/*
 * Draws a chosen readout as curves against charge, energy or time, with axes and a legend. The
 * window keeps a reference to the recording and reads the combo boxes on every refresh, builds the
 * curves from the recording's time line and hands them to the plot, which stores them and
 * schedules a repaint. The curves are therefore a snapshot: after the recording changes, refresh()
 * has to be called before the plot shows it. Painting works only from that snapshot, the palette
 * and the given size, so the same routine can draw at sizes other than the widget's own.
 */
#include "history/viewer/overlay_window.hpp"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "history/data/recording.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/pane_layout.hpp"

namespace quvo::history {

namespace {

// Pixels kept free around the curves. The bottom margin holds two rows of text, the tick labels
// and the axis title: with a text height of 16 the title's baseline is 8 + 2 * 16 = 40 below the
// area, inside the 46.
constexpr double kLeft = 78;
constexpr double kRight = 16;
constexpr double kTop = 10;
constexpr double kBottom = 46;

}  // namespace

OverlayPlot::OverlayPlot(QWidget* parent) : QWidget(parent) {
    setMinimumSize(480, 300);
    // Qt does not clear the background with this attribute set, so render() must fill the whole
    // rectangle before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void OverlayPlot::setSeries(std::vector<OverlaySeries> series, QString xTitle, QString yTitle) {
    series_ = std::move(series);
    xTitle_ = std::move(xTitle);
    yTitle_ = std::move(yTitle);
    update();
}

void OverlayPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter, size());
}

// The outer save and restore give the caller its painter back unchanged, so the early return for
// no curves needs its own restore.
void OverlayPlot::render(QPainter& painter, QSize size) const {
    painter.save();
    const QPalette& pal = palette();
    painter.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));
    const QColor text = pal.color(QPalette::Text);
    const QColor grid = QColor::fromRgb(0xdddddd);
    const QRectF area(kLeft, kTop, std::max(1.0, size.width() - kLeft - kRight),
                      std::max(1.0, size.height() - kTop - kBottom));
    const QFontMetricsF metrics(painter.font());
    if (series_.empty()) {
        painter.setPen(text);
        painter.drawText(area, Qt::AlignCenter, tr("No records to draw."));
        painter.restore();
        return;
    }
    double xEnd = 0;
    Range y;
    for (const OverlaySeries& s : series_) {
        xEnd = std::max(xEnd, s.xEnd);
        if (!s.y.empty()) {
            y.min = y.empty() ? s.y.min : std::min(y.min, s.y.min);
            // Tested by itself for NaN, because y.min has already been assigned on the line above
            // and y as a whole may no longer count as empty.
            y.max = std::isnan(y.max) ? s.y.max : std::max(y.max, s.y.max);
        }
    }
    // With every curve ending at 0, px() would divide by zero.
    if (!(xEnd > 0)) {
        xEnd = 1;
    }
    const std::pair<double, double> axis =
        paneAxisRange(y.empty() ? 0 : y.min, y.empty() ? 1 : y.max);
    const double lo = axis.first;
    const double hi = axis.second;
    // At 480 by 300 the area is 386 by 244 from (78, 10). With xEnd 2, x 0.5 falls at 78 + 0.25 *
    // 386 = 174.5. Screen y grows downwards, so values are taken off the bottom: on an axis from 3
    // to 4, 3.5 falls at 254 - 122 = 132. This relies on hi differing from lo.
    const auto px = [&](double x) { return area.left() + x / xEnd * area.width(); };
    const auto py = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };

    // Value axis, then the x axis: labelled values as the time plot's panes have them.
    for (const Tick& tick : paneValueTicks(lo, hi, area.height(), metrics.height())) {
        const double at = py(tick.at);
        painter.setPen(grid);
        painter.drawLine(QPointF(area.left(), at), QPointF(area.right(), at));
        painter.setPen(text);
        painter.drawText(QPointF(area.left() - 6 - metrics.horizontalAdvance(tick.label),
                                 at + metrics.ascent() / 2 - 1),
                         tick.label);
    }
    // Labels on this axis stand side by side, so the ticks are asked for with a sample text's
    // width, where the value axis passes the text height.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("000000.00"));
    for (const Tick& tick : paneValueTicks(0, xEnd, area.width(), labelWidth)) {
        const double at = px(tick.at);
        painter.setPen(grid);
        painter.drawLine(QPointF(at, area.top()), QPointF(at, area.bottom()));
        painter.setPen(text);
        const double w = metrics.horizontalAdvance(tick.label);
        painter.drawText(QPointF(at - w / 2, area.bottom() + 6 + metrics.ascent()), tick.label);
    }
    painter.setPen(text);
    painter.drawText(QPointF(area.center().x() - metrics.horizontalAdvance(xTitle_) / 2,
                             area.bottom() + 8 + 2 * metrics.height()),
                     xTitle_);
    painter.setPen(pal.color(QPalette::Dark));
    painter.drawRect(area);

    // The curves: each step's minimum and maximum, joined.
    painter.save();
    // One pixel more to the right and below, so that strokes on those edges are not cut off.
    painter.setClipRect(area.adjusted(0, 0, 1, 1));
    for (const OverlaySeries& s : series_) {
        QPolygonF line;
        line.reserve(static_cast<qsizetype>(s.points.size() * 2));
        for (const OverlayPoint& p : s.points) {
            line.append(QPointF(px(p.x), py(p.min)));
            // A step whose extremes agree gives one point, otherwise a vertical stroke: minimum 3
            // and maximum 4 add two points at the same x, 5 and 5 add one.
            if (p.max != p.min) {
                line.append(QPointF(px(p.x), py(p.max)));
            }
        }
        painter.setPen(QPen(QColor::fromRgb(s.colour), 1.2));
        // A polyline needs two points to show anything, so a lone one is drawn as a dot.
        if (line.size() == 1) {
            painter.drawPoint(line.front());
        } else {
            painter.drawPolyline(line);
        }
    }
    painter.restore();

    // The readout's name, and the legend: each curve's colour and name.
    painter.setPen(text);
    painter.drawText(area.topLeft() + QPointF(6, 4 + metrics.ascent()), yTitle_);
    double width = 0;
    for (const OverlaySeries& s : series_) {
        width = std::max(width, metrics.horizontalAdvance(s.name));
    }
    // For a widest name of 100 the box starts 140 left of the area's right edge and is 134 wide,
    // leaving 6 outside; names start 28 in, which leaves 6 after the longest.
    const QRectF box(area.right() - width - 40, area.top() + 6, width + 34,
                     metrics.height() * static_cast<double>(series_.size()) + 8);
    painter.fillRect(box, pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Mid));
    painter.drawRect(box);
    for (std::size_t k = 0; k < series_.size(); ++k) {
        const double top = box.top() + 4 + metrics.height() * static_cast<double>(k);
        painter.fillRect(QRectF(box.left() + 6, top + metrics.height() / 2 - 2, 16, 4),
                         QColor::fromRgb(series_[k].colour));
        painter.setPen(text);
        painter.drawText(QPointF(box.left() + 28, top + metrics.ascent()), series_[k].name);
    }
    painter.restore();
}

OverlayWindow::OverlayWindow(const Recording& recording, QWidget* parent)
    : QWidget(parent, Qt::Window), recording_(recording) {
    setWindowTitle(tr("Curves against charge, energy or time \u2013 QUVO meter history"));
    resize(900, 600);
    readout_ = new QComboBox(this);
    readout_->setObjectName(QStringLiteral("overlayReadout"));
    for (const ChannelInfo& c : kChannels) {
        readout_->addItem(channelName(c.channel) + QStringLiteral(" (") + channelUnit(c.channel) +
                              QStringLiteral(")"),
                          static_cast<int>(c.channel));
    }
    across_ = new QComboBox(this);
    across_->setObjectName(QStringLiteral("overlayAcross"));
    for (const Across x : {Across::Charge, Across::Energy, Across::Time}) {
        across_->addItem(acrossName(x), static_cast<int>(x));
    }
    per_ = new QComboBox(this);
    per_->setObjectName(QStringLiteral("overlayPer"));
    per_->addItem(tr("one curve per file"));
    per_->addItem(tr("one curve per test run"));
    per_->setVisible(false);  // until there are runs
    plot_ = new OverlayPlot(this);
    plot_->setObjectName(QStringLiteral("overlayPlot"));
    auto* row = new QHBoxLayout;
    row->addWidget(readout_);
    row->addWidget(new QLabel(tr("against"), this));
    row->addWidget(across_);
    row->addWidget(per_);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(plot_, 1);
    // Connected only now, since adding the first item to a combo box already changes its index,
    // and refresh() needs all three boxes and the plot to exist.
    connect(readout_, &QComboBox::currentIndexChanged, this, &OverlayWindow::refresh);
    connect(across_, &QComboBox::currentIndexChanged, this, &OverlayWindow::refresh);
    connect(per_, &QComboBox::currentIndexChanged, this, &OverlayWindow::refresh);
    refresh();
}

void OverlayWindow::choose(Channel y, Across x) {
    readout_->setCurrentIndex(readout_->findData(static_cast<int>(y)));
    across_->setCurrentIndex(across_->findData(static_cast<int>(x)));
    // The index changes refresh by themselves, but not when both choices were already current.
    refresh();
}

void OverlayWindow::setRuns(std::vector<OverlayStretch> runs) {
    runs_ = std::move(runs);
    per_->setVisible(!runs_.empty());
    if (runs_.empty()) {
        // Leaves the per-run choice before its box is out of reach; if the index does change, this
        // refreshes at once, even in a hidden window.
        per_->setCurrentIndex(0);
    }
    // A hidden window otherwise keeps its old curves until the next refresh.
    if (isVisible()) {
        refresh();
    }
}

void OverlayWindow::showRuns(bool perRun) {
    // Asking for runs when there are none falls back to one curve per file.
    per_->setCurrentIndex(perRun && !runs_.empty() ? 1 : 0);
    refresh();
}

void OverlayWindow::refresh() {
    const auto y = static_cast<Channel>(readout_->currentData().toInt());
    const auto x = static_cast<Across>(across_->currentData().toInt());
    if (per_->currentIndex() == 1 && !runs_.empty()) {
        plot_->setSeries(overlayStretches(recording_.timeline(), runs_, y, x), acrossName(x),
                         readout_->currentText());
        return;
    }
    QStringList names;
    for (const QString& path : recording_.paths()) {
        names << QFileInfo(path).fileName();
    }
    plot_->setSeries(overlaySeries(recording_.timeline(), names, y, x), acrossName(x),
                     readout_->currentText());
}

}  // namespace quvo::history
