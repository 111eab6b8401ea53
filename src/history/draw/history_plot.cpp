/*
 * Draws the chosen readouts as panes stacked over one shared time span, and lets mouse and keys
 * move that span, select a stretch and place two cursors. The state is the view from t0_ to t1_,
 * with showingAll_ and atEnd_ deciding how it follows new records. Changes go through setView,
 * showAll or showStretch, which ask for a repaint and report the new view; painting then works out
 * panes, scales and pixel columns afresh. render takes its size as an argument, as do the geometry
 * helpers, so the same code serves the widget and a picture. The time line, gaps, run bands and
 * notes are held by pointer and have to outlive their use here.
 */
#include "history/draw/history_plot.hpp"

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "history/data/axis_ticks.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/pane_layout.hpp"

namespace quvo::history {

namespace {

// Room for the value labels on the left, the clock labels and the date below.
constexpr double kLeft = 78;
constexpr double kRight = 14;
constexpr double kTop = 8;
// paintDates puts its baseline 8 pixels plus two label heights below the panes: 40 for a height of
// 16, which leaves 6 for the descenders.
constexpr double kBottom = 46;
// Nothing narrower than a fifth of a second: records are at most ten a second.
constexpr double kMinSpan = 200;

// `share` of `over` on `base`, opaque: translucent fills cost the raster engine a missed frame.
QColor mixed(const QColor& base, const QColor& over, double share) {
    // A share of 0 gives `base`, 1 gives `over`: black on white at 0.13 is 255 - 33.15, rounded to
    // 222.
    const auto mix = [&](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()),
                  mix(base.blue(), over.blue()));
}

}  // namespace

HistoryPlot::HistoryPlot(QWidget* parent) : QWidget(parent) {
    for (const ChannelInfo& c : kChannels) {
        // shown_ is indexed by the channel's own value, not by its position in kChannels.
        shown_[static_cast<std::size_t>(c.channel)] = c.shownAtFirst;
    }
    // Without tracking, moves would arrive only while a button is down, and the readout at the
    // pointer would not follow it.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
    setAutoFillBackground(false);
    // Qt then does not clear the widget before a paint, so render has to fill all of it, which it
    // does first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Selection and cursors are times on the old time line, so they do not carry over to the new one.
// A null pointer is allowed and shows the empty view of fullView.
void HistoryPlot::setTimeline(const Timeline* timeline) {
    timeline_ = timeline;
    selection_.reset();
    if (cursors_[0] || cursors_[1]) {
        cursors_ = {};
        emit cursorsChanged();
    }
    showAll();
}

// To be called after the time line has changed in place. A view of everything grows with the
// records, a view at the end moves along with it, and a view elsewhere stays where it is.
void HistoryPlot::timelineChanged() {
    if (timeline_ == nullptr || timeline_->empty()) {
        showAll();
        return;
    }
    if (showingAll_) {
        showAll();
        return;
    }
    // Following the newest records: the view keeps its span and ends at the end.
    if (atEnd_) {
        // The span is measured before the move. setView finds the view at the end again and sets
        // atEnd_, so the following goes on with the next records.
        const double span = t1_ - t0_;
        const double end = fullView().second;
        setView(end - span, end);
    } else {
        update();
    }
}

void HistoryPlot::setGaps(const MeterGaps* gaps) {
    gaps_ = gaps;
    update();
}

// The bands are read through the pointer at every paint, but the thresholds are a copy made here:
// after changing the bands in place, call this again.
void HistoryPlot::setRunBands(const std::vector<RunBand>* bands) {
    runBands_ = bands;
    // Parsed once here, not at every paint.
    thresholds_ = bands != nullptr ? runThresholds(*bands) : std::vector<Threshold>{};
    update();
}

// A run counts as selected when the selection has exactly its ends. Comparing doubles for equality
// works because a press on a band stores these same converted numbers.
const RunBand* HistoryPlot::selectedRun() const {
    if (runBands_ == nullptr || !selection_) {
        return nullptr;
    }
    for (const RunBand& band : *runBands_) {
        if (selection_->first == static_cast<double>(band.startMs) &&
            selection_->second == static_cast<double>(band.endMs)) {
            return &band;
        }
    }
    return nullptr;
}

GapGeometry HistoryPlot::gapGeometry(QSize size) const {
    const bool records = timeline_ != nullptr && !timeline_->empty();
    // An open gap is shaded up to the newest record, or to the view's end where there are no
    // records.
    return {plotArea(size), t0_, t1_, records ? static_cast<double>(timeline_->lastMs()) : t1_};
}

bool HistoryPlot::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        // A run's band is asked first, so it wins over a gap or an event at the same place.
        const RunBand* run =
            runBands_ != nullptr ? runBandAt(*runBands_, gapGeometry(size()), at) : nullptr;
        const QString tip = run != nullptr     ? runBandText(*run)
                            : gaps_ != nullptr ? gapToolTip(*gaps_, gapGeometry(size()), at)
                                               : QString();
        if (tip.isEmpty()) {
            // An empty tip also takes away one still showing from the place before.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

void HistoryPlot::setFixedScale(Channel c, Scale scale) {
    // Written as a negation so that a limit that is not a number is refused too, as is 3 to 3 or 4
    // to 3.
    if (scale && !(scale->second > scale->first)) {
        scale.reset();  // an empty or upside-down range is no scale
    }
    fixed_[static_cast<std::size_t>(c)] = scale;
    update();
    emit scalesChanged();
}

// Builds the menu for a point but does not open it; the callers pop it up, and it deletes itself
// when closed. The note entry is there wherever the point is, the scale entries only over a pane.
QMenu* HistoryPlot::contextMenu(QPointF at) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Time and pane limits are captured by value, so an entry acts on what was shown when the menu
    // was built, even if new records have moved the view since.
    const double ms = timeAt(at.x(), size());
    menu->addAction(tr("Add a &note here..."), this, [this, ms] { emit noteRequested(ms); })
        ->setObjectName(QStringLiteral("addNote"));
    for (const Pane& pane : panes(size())) {
        if (!pane.rect.contains(at)) {
            continue;
        }
        const Channel c = pane.channel;
        menu->addSeparator();
        const QString unit = channelUnit(c);
        menu->addAction(
                tr("&Keep this scale for %1 (%2 to %3 %4)")
                    .arg(channelName(c), QString::number(pane.lo, 'g', 4),
                         QString::number(pane.hi, 'g', 4), unit),
                this,
                [this, c, lo = pane.lo, hi = pane.hi] { setFixedScale(c, std::make_pair(lo, hi)); })
            ->setObjectName(QStringLiteral("keepScale"));
        menu->addAction(tr("&Set the scale for %1...").arg(channelName(c)), this,
                        [this, c] { emit scaleRequested(c); })
            ->setObjectName(QStringLiteral("setScale"));
        QAction* automatic = menu->addAction(tr("&Automatic scale for %1").arg(channelName(c)),
                                             this, [this, c] { setFixedScale(c, std::nullopt); });
        automatic->setObjectName(QStringLiteral("automaticScale"));
        // There is nothing to go back from while the scale is automatic already.
        automatic->setEnabled(fixedScale(c).has_value());
    }
    return menu;
}

void HistoryPlot::setShown(Channel c, bool shown) {
    shown_[static_cast<std::size_t>(c)] = shown;
    update();
}

// The widest view setView allows. Without records it is an arbitrary minute, so that the span is
// not zero and the conversions between time and pixels can divide by it.
std::pair<double, double> HistoryPlot::fullView() const {
    if (timeline_ == nullptr || timeline_->empty()) {
        return {0, 60000};
    }
    const auto first = static_cast<double>(timeline_->firstMs());
    const auto last = static_cast<double>(timeline_->lastMs());
    if (last - first < 1000) {
        // One record, or a few within a second: a minute around them.
        return {first - 30000, last + 30000};
    }
    // One percent on either side: records from 0 to 100000 ms give a view from -1000 to 101000.
    const double margin = (last - first) * 0.01;
    return {first - margin, last + margin};
}

void HistoryPlot::showAll() {
    const auto [a, b] = fullView();
    t0_ = a;
    t1_ = b;
    // atEnd_ can stay as it is: timelineChanged looks at showingAll_ first, and the next setView
    // works it out anew.
    showingAll_ = true;
    update();
    emit viewChanged();
}

// The ends may come in either order. The span is held between kMinSpan and the full view, and is
// widened or cut around its middle: 5000 to 5100 becomes 4950 to 5150. The start is then moved so
// that the view stays within the full one: with a full view of 0 to 100000, asking for 90000 to
// 110000 gives 80000 to 100000.
void HistoryPlot::setView(double t0, double t1) {
    if (t1 < t0) {
        std::swap(t0, t1);
    }
    const auto [full0, full1] = fullView();
    const double fullSpan = full1 - full0;
    const double span = std::clamp(t1 - t0, kMinSpan, std::max(fullSpan, kMinSpan));
    // A view as wide as everything turns into showAll, so that it grows with new records from then
    // on.
    if (span >= fullSpan) {
        showAll();
        return;
    }
    // Keep the view over the records: a pan stops at either end.
    const double start = std::clamp(t0 + (t1 - t0 - span) / 2, full0, full1 - span);
    t0_ = start;
    t1_ = start + span;
    showingAll_ = false;
    // A thousandth of the span is allowed for rounding, 60 ms in a view of a minute; a strict
    // comparison could lose the end.
    atEnd_ = t1_ >= full1 - span * 0.001;
    update();
    emit viewChanged();
}

// Unlike setView this does not hold the view to the records, so a stretch may reach beyond them.
// It also stays put when records arrive, since both following flags are cleared. A stretch that is
// too short is lengthened at its end.
void HistoryPlot::showStretch(double t0, double t1) {
    if (t1 < t0) {
        std::swap(t0, t1);
    }
    t0_ = t0;
    t1_ = std::max(t1, t0 + kMinSpan);
    showingAll_ = false;
    atEnd_ = false;
    update();
    emit viewChanged();
}

// Factors below 1 zoom in. The time `aroundMs` keeps its place: for a view of 0 to 1000, a factor
// of 0.8 around 250 gives 50 to 850, and 250 is still a quarter of the way across. Only at the
// limits of setView can it shift.
void HistoryPlot::zoom(double factor, double aroundMs) {
    const double t0 = aroundMs - (aroundMs - t0_) * factor;
    const double t1 = aroundMs + (t1_ - aroundMs) * factor;
    setView(t0, t1);
}

// Negative values go back in time: -0.2 moves a view of ten minutes two minutes earlier. At either
// end setView stops the move and keeps the span.
void HistoryPlot::pan(double fractionOfView) {
    if (showingAll_) {
        return;
    }
    const double shift = (t1_ - t0_) * fractionOfView;
    setView(t0_ + shift, t1_ + shift);
}

void HistoryPlot::setSelection(double t0, double t1) {
    selection_ = std::make_pair(std::min(t0, t1), std::max(t0, t1));
    update();
    emit selectionChanged();
}

void HistoryPlot::clearSelection() {
    // The signal is sent only if there was a selection, so that plain clicks on the plot do not
    // make listeners work for nothing.
    if (selection_) {
        selection_.reset();
        update();
        emit selectionChanged();
    }
}

void HistoryPlot::placeCursor(double ms) {
    if (timeline_ == nullptr || timeline_->empty()) {
        return;
    }
    // Cursors snap to the nearest record, so each stands on a time that has values.
    const auto at = static_cast<double>(timeline_->ms(timeline_->nearest(ms)));
    if (!cursors_[0]) {
        cursors_[0] = at;
    } else if (!cursors_[1]) {
        cursors_[1] = at;
    } else {
        // With both placed, the closer one moves, the first if they are equally far: cursors at
        // 1000 and 5000 and a new time of 2500 move the first, 1500 away against 2500.
        cursors_[std::abs(at - *cursors_[0]) <= std::abs(at - *cursors_[1]) ? 0 : 1] = at;
    }
    update();
    emit cursorsChanged();
}

// The time under the pointer, or the middle of the view when the pointer is not over the plot, so
// that a command from the keyboard still has a place to act on.
double HistoryPlot::pointerMs() const {
    return cursorX_ ? timeAt(*cursorX_, size()) : (t0_ + t1_) / 2;
}

void HistoryPlot::placeCursorAtPointer() {
    placeCursor(pointerMs());
}

void HistoryPlot::setNotes(const std::vector<Note>* notes) {
    notes_ = notes;
    update();
}

void HistoryPlot::drawNotes(QPainter& painter, QSize size) const {
    if (notes_ == nullptr) {
        return;
    }
    const QRectF area = plotArea(size);
    const QFontMetricsF metrics(painter.font());
    const QColor colour = QColor::fromRgb(0x9a6b00);
    // The notes are in time order: from the first in view to the last.
    auto it = std::lower_bound(notes_->begin(), notes_->end(), t0_, [](const Note& n, double t) {
        return static_cast<double>(n.ms) < t;
    });
    for (; it != notes_->end() && static_cast<double>(it->ms) <= t1_; ++it) {
        const Note& note = *it;
        const double x = xAt(static_cast<double>(note.ms), size);
        if (x < area.left() || x > area.right()) {
            continue;
        }
        painter.setPen(QPen(colour, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // A flag with the note's text (its start, when long) a line below the cursors' flags.
        const QString text = metrics.elidedText(note.text, Qt::ElideRight, 180);
        const double w = metrics.horizontalAdvance(text) + 8;
        // The flag stands to the right of its line, or to the left where it would pass the edge:
        // at x 900 with a width of 60 and the edge at 940 it starts at 840.
        const double left = x + w > area.right() ? x - w : x;
        const QRectF flag(left, area.top() + metrics.height() + 2, w, metrics.height());
        painter.fillRect(flag, QColor::fromRgb(0xfff4cc));
        painter.setPen(colour);
        painter.drawRect(flag);
        painter.drawText(flag, Qt::AlignCenter, text);
    }
}

void HistoryPlot::clearCursors() {
    if (cursors_[0] || cursors_[1]) {
        cursors_ = {};
        update();
        emit cursorsChanged();
    }
}

// The margins are taken off, and at least one pixel is left each way so that dividing by width or
// height stays defined. A width of 320 leaves 228.
QRectF HistoryPlot::plotArea(QSize size) const {
    return QRectF(kLeft, kTop, std::max(1.0, size.width() - kLeft - kRight),
                  std::max(1.0, size.height() - kTop - kBottom));
}

// The inverse of xAt. Neither clamps: a position outside the plot area gives a time outside the
// view, and callers check or cut it where that matters.
double HistoryPlot::timeAt(double x, QSize size) const {
    const QRectF area = plotArea(size);
    return t0_ + (x - area.left()) / area.width() * (t1_ - t0_);
}

double HistoryPlot::xAt(double ms, QSize size) const {
    const QRectF area = plotArea(size);
    return area.left() + (ms - t0_) / (t1_ - t0_) * area.width();
}

// Counts the chosen readouts, including those the height has no room for; paintMessages reports
// the difference.
int HistoryPlot::shownCount() const {
    return static_cast<int>(std::count(shown_.begin(), shown_.end(), true));
}

PaneLayout HistoryPlot::layout(QSize size) const {
    // Measured from the widget's own font, not the painter's, which render may already have made
    // smaller.
    return layoutPanes(shownCount(), plotArea(size).height(), QFontInfo(font()).pixelSize());
}

// Works out which readouts get a pane, where each lies and its value axis. Readouts come in the
// order of kChannels until the layout's number of panes is reached; the rest are left out. A pane
// without any value in view keeps the axis 0 to 1.
std::vector<HistoryPlot::Pane> HistoryPlot::panes(QSize size) const {
    std::vector<Pane> result;
    const PaneLayout fit = layout(size);
    for (const ChannelInfo& c : kChannels) {
        if (isShown(c.channel) && static_cast<int>(result.size()) < fit.panes) {
            result.push_back({c.channel, {}, 0, 1});
        }
    }
    if (result.empty()) {
        return result;
    }
    const QRectF area = plotArea(size);
    const double height = fit.paneHeight;
    const double gap = fit.gap;
    std::size_t first = 0;
    std::size_t last = 0;
    if (timeline_ != nullptr) {
        // The records the columns draw, [t0, t1): a record at the view's very end (the first of
        // the second after a --to) is beyond it, as the curve's record after the view is.
        first = timeline_->lowerBound(t0_);
        last = timeline_->lowerBound(t1_);
    }
    for (std::size_t k = 0; k < result.size(); ++k) {
        Pane& pane = result[k];
        pane.rect = QRectF(area.left(), area.top() + static_cast<double>(k) * (height + gap),
                           area.width(), std::max(1.0, height));
        // A fixed scale is used as it stands, without looking at the values or the runs' limits.
        if (const Scale& fixed = fixedScale(pane.channel)) {
            pane.lo = fixed->first;
            pane.hi = fixed->second;
            continue;
        }
        const Range r =
            timeline_ != nullptr ? timeline_->range(pane.channel, first, last) : Range{};
        if (r.empty()) {
            continue;
        }
        double lo = r.min;
        double hi = r.max;
        // A run's limit on this readout close by (within half the curve's span) is taken in, so
        // that a discharge that stopped a few millivolts above its cut-off shows the cut-off.
        for (const Threshold& limit : thresholds_) {
            const bool inView = static_cast<double>(limit.endMs) >= t0_ &&
                                static_cast<double>(limit.startMs) <= t1_;
            // Measured from the curve's own range, not from the widened one, so that one limit
            // taken in does not pull in the next. A curve from 3.012 to 4.1 has a reach of 0.544,
            // so a limit of 3.0 is taken in and one of 2.4 is not.
            const double near = (r.max - r.min) / 2;
            if (limit.channel == pane.channel && inView && limit.value >= r.min - near &&
                limit.value <= r.max + near) {
                lo = std::min(lo, limit.value);
                hi = std::max(hi, limit.value);
            }
        }
        // The drawing code divides by hi - lo, so the range returned has to have hi above lo for a
        // flat curve as well.
        std::tie(pane.lo, pane.hi) = paneAxisRange(lo, hi);
    }
    return result;
}

// Draws one readout with a few points per pixel column instead of one per record, so the cost
// depends on the width. Column k holds the records from bounds[k] up to but not including bounds[k
// + 1]; `bounds` must not be empty. Each column adds its first value, lowest, highest and last at
// the same x, so a spike of a single record still shows however many records share the column.
void HistoryPlot::drawCurve(QPainter& painter, const Pane& pane,
                            const std::vector<std::size_t>& bounds, QSize size) const {
    const Timeline& t = *timeline_;
    const double scale = pane.rect.height() / (pane.hi - pane.lo);
    // Pixels count downwards, so values are measured up from the pane's bottom.
    const auto y = [&](float v) {
        return pane.rect.bottom() - (static_cast<double>(v) - pane.lo) * scale;
    };
    const double left = plotArea(size).left();
    const std::int64_t gap = t.breakGapMs();
    QPolygonF run;
    run.reserve(static_cast<qsizetype>(bounds.size() * 4));
    // The time line's size is no valid index and therefore stands for "none".
    std::size_t previous = t.size();  // the last record drawn, none yet
    const auto flush = [&] {
        // A polyline of one point draws nothing, so a lone record is drawn as a dot.
        if (run.size() == 1) {
            painter.drawPoint(run.front());
        } else if (run.size() > 1) {
            painter.drawPolyline(run);
        }
        run.clear();
    };
    // Whether the line may go on to record `next`: there is a record before it, it is no further
    // back than the allowed gap, and its value is a number. An overload at the end of a column
    // thus breaks the line before the next one.
    const auto joins = [&](std::size_t next) {
        return previous < t.size() && t.ms(next) - t.ms(previous) <= gap &&
               !std::isnan(t.value(pane.channel, previous));
    };
    // The record before the view, so that the curve runs in from the left edge.
    if (bounds.front() > 0) {
        const std::size_t i = bounds.front() - 1;
        const float v = t.value(pane.channel, i);
        if (!std::isnan(v)) {
            run.append(QPointF(xAt(static_cast<double>(t.ms(i)), size), y(v)));
            previous = i;
        }
    }
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::size_t a = bounds[k];
        const std::size_t b = bounds[k + 1];
        // No record falls in this pixel. `previous` is kept, so the line bridges empty columns
        // when the records on both sides are close enough in time.
        if (a == b) {
            continue;
        }
        const Range r = t.range(pane.channel, a, b);
        if (r.empty()) {
            flush();  // an overload stretch: a gap in the curve
            previous = t.size();
            continue;
        }
        // The middle of the pixel column.
        const double x = left + static_cast<double>(k) + 0.5;
        const float first = t.value(pane.channel, a);
        const float last = t.value(pane.channel, b - 1);
        if (!joins(a)) {
            flush();
        }
        // Where the column's first or last record is an overload, the lowest or highest value
        // stands in, so no point is drawn at a value that is not a number.
        run.append(QPointF(x, y(std::isnan(first) ? r.min : first)));
        run.append(QPointF(x, y(r.min)));
        run.append(QPointF(x, y(r.max)));
        run.append(QPointF(x, y(std::isnan(last) ? r.max : last)));
        previous = b - 1;
    }
    // And the record after it, out to the right edge.
    if (bounds.back() < t.size() && joins(bounds.back())) {
        // bounds.back() is the first record past the view. Its point may lie outside the pane; the
        // caller's clip cuts the line there.
        const float v = t.value(pane.channel, bounds.back());
        if (!std::isnan(v)) {
            run.append(QPointF(xAt(static_cast<double>(t.ms(bounds.back())), size), y(v)));
        }
    }
    flush();
}

// What every layer of one drawing shares.
struct HistoryPlot::Frame {
    QSize size;
    QColor base;
    QColor text;
    QColor grid;
    QRectF area;
    std::vector<Pane> shown;
    // Taken after render has chosen the label size, so it has to match the painter's font.
    QFontMetricsF metrics;
    bool records;  // a time line with records in it
};

// Paints everything for the given size, which need not be the widget's. `withCursor` adds the line
// and box at the pointer, which paintEvent asks for. The painter's state is saved and restored
// around it all, so the caller's font and pen survive.
void HistoryPlot::render(QPainter& painter, QSize size, bool withCursor) const {
    painter.save();
    const QPalette& pal = palette();
    painter.fillRect(QRect(QPoint(0, 0), size), pal.color(QPalette::Base));
    // Smaller labels where the panes are low (PaneLayout).
    const PaneLayout fit = layout(size);
    if (fit.labelPixels > 0 && fit.labelPixels < QFontInfo(font()).pixelSize()) {
        QFont small = painter.font();
        small.setPixelSize(fit.labelPixels);
        painter.setFont(small);
    }
    const QColor base = pal.color(QPalette::Base);
    const QColor text = pal.color(QPalette::Text);
    // Built only after the font is set, since the metrics are taken from the painter. The panes
    // are worked out once here and shared by the layers.
    const Frame f{size,
                  base,
                  text,
                  mixed(base, text, 0.13),
                  plotArea(size),
                  panes(size),
                  QFontMetricsF(painter.font()),
                  timeline_ != nullptr && !timeline_->empty()};

    // Back to front; each layer leaves the pen as the next one expects it.
    paintSelection(painter, f);
    if (gaps_ != nullptr) {
        drawGaps(painter, *gaps_, gapGeometry(size), mixed(base, text, 0.45));
    }
    if (runBands_ != nullptr) {
        drawRunBands(painter, *runBands_, gapGeometry(size), pal.color(QPalette::Highlight), text);
    }
    paintTimeAxis(painter, f);
    if (gaps_ != nullptr) {
        drawEventMarks(painter, *gaps_, gapGeometry(size), mixed(base, text, 0.6));
    }
    paintDates(painter, f);
    paintPanes(painter, f);
    paintMessages(painter, f);
    // Limits, notes and cursors come after the panes, so the curves do not cover them.
    drawThresholds(painter, f.shown, size);
    drawNotes(painter, size);
    drawPlacedCursors(painter, size);
    if (withCursor) {
        drawCursor(painter, f.shown, size);
    }
    painter.restore();
}

void HistoryPlot::paintSelection(QPainter& painter, const Frame& f) const {
    // The selection, and a zoom being dragged, behind everything.
    const QColor highlight = palette().color(QPalette::Highlight);
    // The ends are sorted because a zoom dragged to the left has them the wrong way round. The
    // band is cut to the plot area, and one that lies wholly outside it is left out.
    const auto band = [&](std::pair<double, double> stretch, double share) {
        const double x0 =
            std::max(f.area.left(), xAt(std::min(stretch.first, stretch.second), f.size));
        const double x1 =
            std::min(f.area.right(), xAt(std::max(stretch.first, stretch.second), f.size));
        if (x1 > x0) {
            painter.fillRect(QRectF(x0, f.area.top(), x1 - x0, f.area.height()),
                             mixed(f.base, highlight, share));
        }
    };
    if (selection_) {
        band(*selection_, 0.18);
    }
    if (band_) {
        band(*band_, 0.32);
    }
}

void HistoryPlot::paintTimeAxis(QPainter& painter, const Frame& f) const {
    // The marks through every pane, the labels below.
    const std::vector<Tick> ticks =
        f.records ? timeTicks(t0_, t1_, f.area.width()) : std::vector<Tick>{};
    // Set even when there are no ticks, because paintDates draws with the pen this layer leaves.
    painter.setPen(f.text);
    for (const Tick& tick : ticks) {
        const double x = xAt(tick.at, f.size);
        painter.setPen(f.grid);
        for (const Pane& pane : f.shown) {
            painter.drawLine(QPointF(x, pane.rect.top()), QPointF(x, pane.rect.bottom()));
        }
        painter.setPen(f.text);
        painter.drawLine(QPointF(x, f.area.bottom()), QPointF(x, f.area.bottom() + 4));
        const double w = f.metrics.horizontalAdvance(tick.label);
        // Centred under its mark, but pushed in at the edges: in a width of 800, a label 40 wide
        // at x 786 starts at 760 instead of 766.
        painter.drawText(QPointF(std::clamp(x - w / 2, 0.0, f.size.width() - w),
                                 f.area.bottom() + 6 + f.metrics.ascent()),
                         tick.label);
    }
}

void HistoryPlot::paintDates(QPainter& painter, const Frame& f) const {
    // The date of the view's start, and of its end if that is another day, under the labels:
    // the days of the records in view, not of the margin around them.
    if (!f.records) {
        return;
    }
    const auto start = std::max(static_cast<std::int64_t>(std::floor(t0_)), timeline_->firstMs());
    const auto end = std::min(static_cast<std::int64_t>(std::floor(t1_)), timeline_->lastMs());
    QString date = dateText(start);
    // With a view wholly beside the records the end can come before the start; taking the later of
    // the two then gives a single date.
    const QString endDate = dateText(std::max(start, end));
    if (endDate != date) {
        date += QStringLiteral(" \u2013 ") + endDate;
    }
    painter.drawText(QPointF(f.area.left(), f.area.bottom() + 8 + 2 * f.metrics.height()), date);
}

void HistoryPlot::paintPanes(QPainter& painter, const Frame& f) const {
    // Each pane: value marks, frame, title, curve.
    std::vector<std::size_t> bounds;
    if (f.records) {
        // Worked out once, as all panes share the same time span and width: one column per pixel,
        // the last perhaps a partial one.
        bounds = timeline_->columnBounds(t0_, t1_, static_cast<int>(std::ceil(f.area.width())));
    }
    for (const Pane& pane : f.shown) {
        for (const Tick& tick :
             f.records ? paneValueTicks(pane.lo, pane.hi, pane.rect.height(), f.metrics.height())
                       : std::vector<Tick>{}) {
            const double y =
                pane.rect.bottom() - (tick.at - pane.lo) / (pane.hi - pane.lo) * pane.rect.height();
            painter.setPen(f.grid);
            painter.drawLine(QPointF(pane.rect.left(), y), QPointF(pane.rect.right(), y));
            painter.setPen(f.text);
            const double w = f.metrics.horizontalAdvance(tick.label);
            // Right-aligned 6 pixels left of the pane, with the baseline lowered by half the
            // ascent so that the digits are centred on the mark.
            painter.drawText(QPointF(pane.rect.left() - 6 - w, y + f.metrics.ascent() / 2 - 1),
                             tick.label);
        }
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(pane.rect);
        const QColor colour = QColor::fromRgb(info(pane.channel).colour);
        painter.setPen(colour);
        const QString title = channelName(pane.channel) + QStringLiteral(" (") +
                              channelUnit(pane.channel) + QStringLiteral(")");
        QPointF titleAt = pane.rect.topLeft() + QPointF(6, 4 + f.metrics.ascent());
        // The runs' strip along the top would cover the top pane's title: it goes below it.
        if (runBands_ != nullptr && pane.rect.top() < f.area.top() + kRunStripHeight &&
            runStripSpans(*runBands_, gapGeometry(f.size), titleAt.x(),
                          titleAt.x() + f.metrics.horizontalAdvance(title))) {
            // Only a title in the top pane moves, and only when a run's strip in view crosses its
            // width.
            titleAt.ry() += kRunStripHeight;
        }
        painter.drawText(titleAt, title);
        // Without records there are no columns, and drawCurve must not run: it uses the time line
        // and the first bound unchecked.
        if (!bounds.empty()) {
            painter.save();
            // Needed because the curve runs in from records outside the view, and a fixed scale
            // can put values above or below the pane. The extra pixel keeps a curve on the right
            // or bottom edge visible.
            painter.setClipRect(pane.rect.adjusted(0, 0, 1, 1));
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(colour, 1.0));
            drawCurve(painter, pane, bounds, f.size);
            painter.restore();
        }
    }
}

void HistoryPlot::paintMessages(QPainter& painter, const Frame& f) const {
    // What the panes cannot show: readouts without room, none chosen, no records.
    if (const int hidden = shownCount() - static_cast<int>(f.shown.size()); hidden > 0) {
        painter.setPen(f.text);
        const QString note =
            tr("%n more readout(s) chosen: a taller window shows them", "", hidden);
        painter.drawText(QPointF(f.area.right() - f.metrics.horizontalAdvance(note),
                                 f.area.bottom() + 8 + 2 * f.metrics.height()),
                         note);
    }
    if (f.shown.empty()) {
        painter.setPen(f.text);
        painter.drawText(f.area, Qt::AlignCenter, tr("No readout chosen: tick one in the legend."));
    } else if (!f.records) {
        painter.setPen(f.text);
        painter.drawText(f.area, Qt::AlignCenter, tr("No records. Open a day's file (Ctrl+O)."));
    }
}

void HistoryPlot::drawThresholds(QPainter& painter, const std::vector<Pane>& shown,
                                 QSize size) const {
    const QFontMetricsF metrics(painter.font());
    for (const Threshold& line : thresholds_) {
        const auto pane = std::find_if(shown.begin(), shown.end(),
                                       [&](const Pane& p) { return p.channel == line.channel; });
        // A limit on a readout that has no pane is not drawn.
        if (pane == shown.end() || !(pane->hi > pane->lo)) {
            continue;
        }
        const double y = pane->rect.bottom() -
                         (line.value - pane->lo) / (pane->hi - pane->lo) * pane->rect.height();
        const double x0 = std::max(pane->rect.left(), xAt(static_cast<double>(line.startMs), size));
        const double x1 = std::min(pane->rect.right(), xAt(static_cast<double>(line.endMs), size));
        // A fixed scale can leave the limit off the axis, and the run can lie outside the view;
        // neither gets a line at the edge.
        if (y < pane->rect.top() || y > pane->rect.bottom() || x1 <= x0) {
            continue;
        }
        const QColor colour = QColor::fromRgb(line.warning ? 0xc77700 : 0xb3261e);
        painter.setPen(QPen(colour, 1.2, Qt::DashLine));
        painter.drawLine(QPointF(x0, y), QPointF(x1, y));
        // Its condition above the line's right end, inside the pane.
        const double w = metrics.horizontalAdvance(line.label);
        // The label ends 4 pixels before the line does, but does not start before the line.
        const double left = std::max(x0, x1 - w - 4);
        // The label goes under the line when there is no room above it: with the pane's top at 8,
        // a height of 16, descent 4 and ascent 12, a line at 28 would put it at 22, above the
        // limit of 24, so it goes to 42.
        const double top = y - metrics.descent() - 2 < pane->rect.top() + metrics.height()
                               ? y + metrics.ascent() + 2
                               : y - metrics.descent() - 2;
        painter.setPen(colour);
        painter.drawText(QPointF(left, top), line.label);
    }
}

void HistoryPlot::drawCursor(QPainter& painter, const std::vector<Pane>& shown, QSize size) const {
    if (!cursorX_ || timeline_ == nullptr || timeline_->empty()) {
        return;
    }
    const QRectF area = plotArea(size);
    if (*cursorX_ < area.left() || *cursorX_ > area.right()) {
        return;
    }
    // The line is drawn at the nearest record rather than at the pointer, so that it stands where
    // the values in the box were taken.
    const std::size_t i = timeline_->nearest(timeAt(*cursorX_, size));
    const std::int64_t ms = timeline_->ms(i);
    const double x = xAt(static_cast<double>(ms), size);
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DashLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));

    QStringList lines;
    lines << dateText(ms) + QLatin1Char(' ') + clockText(ms, ms % 1000 != 0 ? 1 : 1000);
    for (const Pane& pane : shown) {
        const float v = timeline_->value(pane.channel, i);
        // Tested before the overload below, so that a measured readout without a meter is not
        // reported as an overload. Readouts that are not measured keep their value.
        const bool away = gaps_ != nullptr && isMeasured(pane.channel) && gaps_->recordAway(ms);
        lines << channelName(pane.channel) + QStringLiteral(": ") +
                     (away            ? QStringLiteral("no meter")
                      : std::isnan(v) ? QStringLiteral("-OVLD-")
                                      : valueText(v, timeline_->decimals(pane.channel, i))) +
                     QLatin1Char(' ') + channelUnit(pane.channel);
    }
    const QFontMetricsF metrics(painter.font());
    double width = 0;
    for (const QString& line : lines) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    const double height = metrics.height() * static_cast<double>(lines.size()) + 8;
    double left = x + 10;
    // The box changes sides where it would pass the right edge: at x 700 with text 100 wide and
    // the edge at 786, it would end at 822 and so starts at 578.
    if (left + width + 12 > area.right()) {
        left = x - 10 - width - 12;
    }
    const QRectF box(left, area.top() + 6, width + 12, height);
    painter.fillRect(box, palette().color(QPalette::ToolTipBase));
    painter.setPen(palette().color(QPalette::ToolTipText));
    painter.drawRect(box);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        painter.drawText(QPointF(box.left() + 6, box.top() + 4 + metrics.ascent() +
                                                     metrics.height() * static_cast<double>(k)),
                         lines[k]);
    }
}

void HistoryPlot::drawPlacedCursors(QPainter& painter, QSize size) const {
    const QRectF area = plotArea(size);
    const QFontMetricsF metrics(painter.font());
    for (std::size_t k = 0; k < cursors_.size(); ++k) {
        if (!cursors_[k]) {
            continue;
        }
        const double x = xAt(*cursors_[k], size);
        // A cursor outside the view keeps its place and shows again when the view returns to it.
        if (x < area.left() || x > area.right()) {
            continue;
        }
        const QColor colour = palette().color(QPalette::Highlight);
        painter.setPen(QPen(colour, 1.5));
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        // Its number in a flag at the top.
        const QString name = QString::number(k + 1);
        const double w = metrics.horizontalAdvance(name) + 6;
        const QRectF flag(x - w / 2, area.top(), w, metrics.height());
        painter.fillRect(flag, colour);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(flag, Qt::AlignCenter, name);
    }
}

void HistoryPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    render(painter, size(), true);
}

void HistoryPlot::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch of a common wheel; finer devices send parts of it, which give
    // parts of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) {
        // A notch up makes the span 0.8 times as long, one down 1.25 times, so the two cancel out.
        // The time under the pointer stays in place.
        zoom(std::pow(0.8, steps), timeAt(event->position().x(), size()));
    }
    event->accept();
}

// Decides what the following moves mean. Alt with the left button places a cursor at once; the
// right button, or Ctrl with the left, zooms; Shift selects; a plain left press picks a run's band
// if it hits one, else pans. The tests run in this order, so Ctrl wins over Shift.
void HistoryPlot::mousePressEvent(QMouseEvent* event) {
    pressAt_ = event->position();
    // The view at the press is kept so that a pan is measured from it, not added up move by move,
    // which would gather rounding and drift at the ends.
    pressT0_ = t0_;
    pressT1_ = t1_;
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::AltModifier)) {
        placeCursor(timeAt(event->position().x(), size()));
        drag_ = Drag::None;
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))) {
        drag_ = Drag::Zoom;
    } else if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) {
        drag_ = Drag::Select;
    } else if (const RunBand* run =
                   event->button() == Qt::LeftButton && runBands_ != nullptr
                       ? runBandAt(*runBands_, gapGeometry(size()), event->position())
                       : nullptr) {
        // A run's band picks its stretch.
        setSelection(static_cast<double>(run->startMs), static_cast<double>(run->endMs));
        drag_ = Drag::None;
        event->accept();
        return;
    } else if (event->button() == Qt::LeftButton) {
        drag_ = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void HistoryPlot::mouseMoveEvent(QMouseEvent* event) {
    cursorX_ = event->position().x();
    // Zoom and select leave the view alone while dragging, so the pressed pixel still stands for
    // the same time.
    const double start = timeAt(pressAt_.x(), size());
    const double now = timeAt(event->position().x(), size());
    switch (drag_) {
        case Drag::Pan:
            if (!showingAll_) {
                // The records follow the hand: dragging right by a tenth of the width in a view of
                // ten minutes moves the view one minute earlier.
                const double shift = (pressAt_.x() - event->position().x()) /
                                     plotArea(size()).width() * (pressT1_ - pressT0_);
                setView(pressT0_ + shift, pressT1_ + shift);
            }
            break;
        case Drag::Zoom:
            band_ = std::make_pair(start, now);
            break;
        case Drag::Select:
            // Set at every move, so listeners get a signal for each step of the drag and not just
            // at its end.
            setSelection(start, now);
            break;
        case Drag::None:
            break;
    }
    update();
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent* event) {
    const double moved = std::abs(event->position().x() - pressAt_.x());
    const double start = timeAt(pressAt_.x(), size());
    const double end = timeAt(event->position().x(), size());
    // A right press that moved at most 4 pixels was a click and opens the menu; Ctrl with the left
    // button opens none. The early return skips resetting the pointer's shape, which only a pan
    // changes.
    if (drag_ == Drag::Zoom && moved <= 4 && event->button() == Qt::RightButton) {
        band_.reset();
        drag_ = Drag::None;
        contextMenu(event->position())->popup(event->globalPosition().toPoint());
        return;
    }
    if (drag_ == Drag::Zoom && moved > 4) {
        band_.reset();
        // setView sorts the ends, so dragging to the left zooms in as well.
        setView(start, end);
    } else if (drag_ == Drag::Select && moved <= 2) {
        // The moves may have left a sliver of a selection behind; a drag this short means none.
        clearSelection();
    } else if (drag_ == Drag::Pan && moved <= 2) {
        // A plain click drops a selection, as in most plotting programs.
        clearSelection();
    }
    band_.reset();
    drag_ = Drag::None;
    unsetCursor();
    update();
}

// Qt sends this in place of the second press, so no new drag begins, and the first click has
// already had its own effect.
void HistoryPlot::mouseDoubleClickEvent(QMouseEvent*) {
    showAll();
}

void HistoryPlot::keyPressEvent(QKeyEvent* event) {
    const double middle = (t0_ + t1_) / 2;
    switch (event->key()) {
        case Qt::Key_Home:
            showAll();
            break;
        case Qt::Key_Plus:
        // The equals key is plus without Shift on many keyboards, so zooming in needs no Shift
        // there.
        case Qt::Key_Equal:
            zoom(0.5, middle);
            break;
        case Qt::Key_Minus:
            zoom(2, middle);
            break;
        case Qt::Key_Left:
            pan(-0.2);
            break;
        case Qt::Key_Right:
            pan(0.2);
            break;
        case Qt::Key_Escape:
            clearSelection();
            break;
        default:
            // Other keys go on to the base class, and the return skips the accept below so that a
            // parent can still get them.
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void HistoryPlot::contextMenuEvent(QContextMenuEvent* event) {
    // The mouse's right click has its menu at the release (a drag zooms); the menu key's is here.
    if (event->reason() != QContextMenuEvent::Mouse) {
        contextMenu(event->pos())->popup(event->globalPos());
    }
    event->accept();
}

void HistoryPlot::leaveEvent(QEvent*) {
    // Takes the line and box at the pointer away, and makes pointerMs fall back to the middle of
    // the view.
    cursorX_.reset();
    update();
}

}  // namespace quvo::history
