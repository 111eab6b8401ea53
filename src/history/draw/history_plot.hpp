#pragma once
// The time plot: the shown readouts in stacked panes over one time axis of clock times, each pane
// with its own value axis and unit. Every curve is drawn as the minimum and maximum of each pixel
// column, so a single record's spike shows at any zoom, and a redraw costs the same at any zoom.
//
// Mouse: the wheel zooms around the pointer, dragging pans, Ctrl+drag (or a right-button drag)
// zooms to the dragged stretch, Shift+drag selects a stretch, Alt+click places a cursor, a double
// click shows everything, a right click opens a menu (a note there, the pane's scale). A test
// run's stop conditions on a reading are dashed lines on their panes over the run.
// Keys: Home everything, + and - zoom, the arrow keys pan, Esc drops the selection.

#include <QWidget>
#include <array>
#include <optional>
#include <vector>

#include "history/data/notes.hpp"
#include "history/data/timeline.hpp"
#include "history/draw/gap_layer.hpp"
#include "history/draw/pane_layout.hpp"
#include "history/draw/run_bands.hpp"

class QPainter;

namespace quvo::history {

class HistoryPlot : public QWidget {
    Q_OBJECT

  public:
    explicit HistoryPlot(QWidget* parent = nullptr);

    // The records to show; the plot keeps the pointer, the caller keeps the time line.
    void setTimeline(const Timeline* timeline);
    // After the time line changed: a plot that showed everything, or the newest records, keeps
    // doing so; otherwise the view stays where it is.
    void timelineChanged();

    // When the meter was not there: shaded gaps, event marks on the time axis, their tool tips.
    // The plot keeps the pointer; nullptr shows none.
    void setGaps(const MeterGaps* gaps);
    // Test runs as labelled bands along the top of the panes; a click on one selects its
    // stretch. The plot keeps the pointer (call again when the bands changed); nullptr shows none.
    void setRunBands(const std::vector<RunBand>* bands);
    // The band whose stretch is the selection, if one is.
    const RunBand* selectedRun() const;

    void setShown(Channel c, bool shown);
    bool isShown(Channel c) const { return shown_[static_cast<std::size_t>(c)]; }

    double viewStart() const { return t0_; }
    double viewEnd() const { return t1_; }
    void setView(double t0, double t1);
    // Exactly the stretch [t0, t1), also where it reaches past the records or holds none (an
    // export of a chosen stretch); later zooms and pans keep to the records again.
    void showStretch(double t0, double t1);
    void showAll();
    // factor < 1 zooms in.
    void zoom(double factor, double aroundMs);
    void pan(double fractionOfView);

    // Two cursors, each on a record (its time in ms): Alt+click, or C at the pointer, places the
    // first, then the second; with both placed, the nearer one moves.
    const std::array<std::optional<double>, 2>& cursors() const { return cursors_; }
    void placeCursor(double ms);
    // At the pointer's line, or in the middle of the view when the pointer is elsewhere.
    void placeCursorAtPointer();
    void clearCursors();

    // Notes to draw as marks; the plot keeps the pointer, the caller the notes.
    void setNotes(const std::vector<Note>* notes);
    // The time under the pointer's line, or the middle of the view.
    double pointerMs() const;

    // A pane's value axis held at [lo, hi] instead of following the curve; nothing: automatic.
    using Scale = std::optional<std::pair<double, double>>;
    void setFixedScale(Channel c, Scale scale);
    const Scale& fixedScale(Channel c) const { return fixed_[static_cast<std::size_t>(c)]; }
    // The menu of a right click at `at` (in the plot's pixels, a click that dragged nothing): a
    // note there, and the scale of the pane under it. The caller shows it; it is deleted on close.
    class QMenu* contextMenu(QPointF at);

    std::optional<std::pair<double, double>> selection() const { return selection_; }
    void setSelection(double t0, double t1);
    void clearSelection();

    // One pane as laid out for a given size: its readout, its rectangle and the value range of
    // its axis (the visible values with a margin).
    struct Pane {
        Channel channel;
        QRectF rect;
        double lo = 0;
        double hi = 1;
    };
    std::vector<Pane> panes(QSize size) const;
    // How the shown readouts share the plot at that size (some may not fit: see PaneLayout).
    PaneLayout layout(QSize size) const;
    int shownCount() const;
    // Where the panes lie, all together, inside the axes' labels.
    QRectF plotArea(QSize size) const;

    // Draws the view into `size` at the painter's origin, as the window shows it (without the
    // pointer's cursor line unless asked).
    void render(QPainter& painter, QSize size, bool withCursor = false) const;

  signals:
    void viewChanged();
    void selectionChanged();
    void cursorsChanged();
    // "Add a note here" from the context menu.
    void noteRequested(double ms);
    // "Set the scale..." from the context menu of that pane.
    void scaleRequested(Channel c);
    // A pane's scale was fixed or set back to automatic.
    void scalesChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

  private:
    enum class Drag { None, Pan, Zoom, Select };
    double timeAt(double x, QSize size) const;
    double xAt(double ms, QSize size) const;
    std::pair<double, double> fullView() const;
    // render()'s layers, back to front, each on one frame's shared figures.
    struct Frame;
    void paintSelection(QPainter& painter, const Frame& f) const;
    void paintTimeAxis(QPainter& painter, const Frame& f) const;
    void paintDates(QPainter& painter, const Frame& f) const;
    void paintPanes(QPainter& painter, const Frame& f) const;
    void paintMessages(QPainter& painter, const Frame& f) const;
    void drawCurve(QPainter& painter, const Pane& pane, const std::vector<std::size_t>& bounds,
                   QSize size) const;
    void drawCursor(QPainter& painter, const std::vector<Pane>& panes, QSize size) const;
    void drawPlacedCursors(QPainter& painter, QSize size) const;
    void drawNotes(QPainter& painter, QSize size) const;
    void drawThresholds(QPainter& painter, const std::vector<Pane>& panes, QSize size) const;

    GapGeometry gapGeometry(QSize size) const;

    const Timeline* timeline_ = nullptr;
    const MeterGaps* gaps_ = nullptr;
    const std::vector<RunBand>* runBands_ = nullptr;
    std::vector<Threshold> thresholds_;  // of the run bands
    std::array<bool, kChannelCount> shown_{};
    std::array<Scale, kChannelCount> fixed_{};
    double t0_ = 0;
    double t1_ = 1;
    bool showingAll_ = true;
    bool atEnd_ = false;  // the view ends at the newest record: it moves on with new ones
    std::optional<std::pair<double, double>> selection_;
    std::optional<double> cursorX_;
    std::array<std::optional<double>, 2> cursors_;
    const std::vector<Note>* notes_ = nullptr;
    Drag drag_ = Drag::None;
    QPointF pressAt_;
    double pressT0_ = 0;
    double pressT1_ = 0;
    std::optional<std::pair<double, double>> band_;  // a zoom being dragged
};

}  // namespace quvo::history
