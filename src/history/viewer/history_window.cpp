/*
 * Shows recorded meter data in a main window and turns what the user picks there into labels,
 * pictures, CSV files, notes and run reports. Opening or refreshing files updates recording_ and
 * notes_ first, then the run bands, the plot, the overlay window and the status line, because the
 * later ones read the earlier. The plot's signals lead back to the labels below it, which are
 * built from the plot's selection or cursors and the records these cover. A run's own figures are
 * worked out on a second thread and matched to the run by a key, so a late answer for another run
 * is dropped. The overlay and run list windows are made on first use.
 */
#include "history/viewer/history_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <utility>

#include "history/data/axis_ticks.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/cursors.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/run_report.hpp"
#include "history/viewer/overlay_window.hpp"
#include "history/viewer/pane_scales.hpp"
#include "history/viewer/picture_size.hpp"
#include "history/viewer/run_summary.hpp"
#include "history/viewer/runs_window.hpp"

namespace quvo::history {

namespace {

// A legend icon: a bar 12 wide and 4 high in a transparent square of 14, which leaves one pixel
// free at each side and five above and below.
QIcon swatch(QRgb colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(1, 5, 12, 4), QColor::fromRgb(colour));
    return QIcon(pixmap);
}

}  // namespace

// An empty settingsPath stands for defaultSettingsPath(); any other path keeps the picture size
// and the pane scales in a file of the caller's choice. The order below matters in places: the
// plot must exist before the menus and the legend connect to it.
HistoryWindow::HistoryWindow(QWidget* parent, QString settingsPath)
    : QMainWindow(parent),
      settingsPath_(settingsPath.isEmpty() ? defaultSettingsPath() : std::move(settingsPath)) {
    setWindowTitle(tr("QUVO meter history"));
    setAcceptDrops(true);
    resize(1100, 720);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 2);
    plot_ = new HistoryPlot(central);
    plot_->setObjectName(QStringLiteral("plot"));
    // The plot is handed pointers to data that this window owns, here and for the gaps, run bands
    // and notes. After that data changes, the plot has to be told or repainted.
    plot_->setTimeline(&recording_.timeline());
    plot_->setGaps(&recording_.gaps());
    // Made without a parent, since Qt does not move an object that has one to another thread. Its
    // deletion is tied to the end of the thread instead.
    replayer_ = new StretchReplayer;
    replayer_->moveToThread(&replayThread_);
    connect(&replayThread_, &QThread::finished, replayer_, &QObject::deleteLater);
    // With this window as the context, the lambda runs in the window's thread although the signal
    // comes from the replay thread. If run A is asked for and then run B, runKey_ is B's by the
    // time A's answer arrives, and that answer is ignored. For a matching key updateSelection()
    // comes back to runLine(), which finds the key unchanged and shows the text without asking
    // again.
    connect(replayer_, &StretchReplayer::replayed, this,
            [this](const QString& key, const QString& text) {
                if (key == runKey_) {
                    runText_ = text;
                    updateSelection();
                }
            });
    replayThread_.start();
    selectionLabel_ = new QLabel(central);
    selectionLabel_->setObjectName(QStringLiteral("selection"));
    selectionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    selectionLabel_->setWordWrap(true);
    cursorLabel_ = new QLabel(central);
    cursorLabel_->setObjectName(QStringLiteral("cursors"));
    cursorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cursorLabel_->setWordWrap(true);
    // Hidden until updateCursors() finds a first cursor, so the plot has the room meanwhile.
    cursorLabel_->hide();
    layout->addWidget(plot_, 1);
    layout->addWidget(selectionLabel_);
    layout->addWidget(cursorLabel_);
    setCentralWidget(central);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("status"));
    statusBar()->addWidget(statusLabel_, 1);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open..."), QKeySequence::Open, this, &HistoryWindow::chooseFiles);
    // The same slot serves the file watch and the poll timer, so a reload by hand does nothing
    // that those would not do.
    file->addAction(tr("&Reload"), QKeySequence::Refresh, this, &HistoryWindow::refreshFiles);
    file->addSeparator();
    file->addAction(tr("Export &picture..."), QKeySequence(Qt::CTRL | Qt::Key_E), this,
                    &HistoryWindow::exportPicture);
    file->addAction(tr("Export &CSV..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), this,
                    &HistoryWindow::exportCsv);
    // A run's report, for the run band picked (a click on it selects its stretch).
    reportAction_ = file->addAction(tr("&Report of the run..."), QKeySequence(Qt::CTRL | Qt::Key_P),
                                    this, &HistoryWindow::reportRun);
    reportAction_->setObjectName(QStringLiteral("report"));
    // Follows the plot's selection from here on, through the selectionChanged connection below:
    // enabled only while a run is picked.
    reportAction_->setEnabled(false);
    file->addSeparator();
    file->addAction(tr("&Quit"), QKeySequence::Quit, this, &QWidget::close);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(tr("Show &everything"), QKeySequence(Qt::Key_Home), plot_,
                    &HistoryPlot::showAll);
    // The factor applies to the length of time shown, so a value below 1 zooms in. The menu has no
    // pointer position to go by and holds the middle of the view.
    view->addAction(tr("Zoom &in"), QKeySequence::ZoomIn, this,
                    [this] { plot_->zoom(0.5, (plot_->viewStart() + plot_->viewEnd()) / 2); });
    view->addAction(tr("Zoom &out"), QKeySequence::ZoomOut, this,
                    [this] { plot_->zoom(2, (plot_->viewStart() + plot_->viewEnd()) / 2); });
    view->addAction(tr("&Drop the selection"), QKeySequence(Qt::Key_Escape), plot_,
                    &HistoryPlot::clearSelection);
    view->addAction(tr("Place a &cursor"), QKeySequence(Qt::Key_C), plot_,
                    &HistoryPlot::placeCursorAtPointer);
    view->addAction(tr("Drop the c&ursors"), QKeySequence(Qt::SHIFT | Qt::Key_C), plot_,
                    &HistoryPlot::clearCursors);
    view->addAction(tr("Curves against c&harge, energy or time..."),
                    QKeySequence(Qt::CTRL | Qt::Key_D), this, [this] {
                        // Refreshed before it is shown, because refreshOverlay() passes over a
                        // hidden window and its curves may be older than the records.
                        OverlayWindow& window = overlay();
                        window.refresh();
                        window.show();
                        window.raise();
                        window.activateWindow();
                    });
    view->addAction(tr("Test &runs..."), QKeySequence(Qt::CTRL | Qt::Key_R), this, [this] {
        // runsWindow() sets the folders on each call, so the list follows the files open now.
        RunsWindow& window = runsWindow();
        window.show();
        window.raise();
        window.activateWindow();
    });
    view->addAction(tr("Add a &note at the pointer..."), QKeySequence(Qt::Key_N), this,
                    [this] { askForNote(plot_->pointerMs()); });
    view->addSeparator();

    QToolBar* legend = addToolBar(tr("Readouts"));
    legend->setObjectName(QStringLiteral("legend"));
    legend->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The legend actions stand in the order of kChannels, and the same actions go into the View
    // menu, so both show one checked state.
    for (std::size_t k = 0; k < kChannels.size(); ++k) {
        const ChannelInfo& c = kChannels[k];
        QAction* action =
            legend->addAction(swatch(c.colour), channelName(c.channel) + QStringLiteral(" (") +
                                                    channelUnit(c.channel) + QStringLiteral(")"));
        action->setCheckable(true);
        // Set before toggled is connected below, so taking over the plot's present state does not
        // call setShown() and the label updates.
        action->setChecked(plot_->isShown(c.channel));
        // The digit keys have consecutive codes: k = 0 gives Ctrl+1 and k = 8 gives Ctrl+9. A
        // tenth channel would run past the digits and need another shortcut.
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + k)));
        action->setObjectName(QString::fromUtf8(c.csvName));
        connect(action, &QAction::toggled, this, [this, channel = c.channel](bool on) {
            plot_->setShown(channel, on);
            // The summary covers every shown readout.
            updateSelection();
            updateCursors();
        });
        view->addAction(action);
        legend_[k] = action;
    }

    connect(plot_, &HistoryPlot::selectionChanged, this, &HistoryWindow::updateSelection);
    // A selection can also be a plain stretch without a run, for which there is no result file to
    // report on.
    connect(plot_, &HistoryPlot::selectionChanged, this,
            [this] { reportAction_->setEnabled(plot_->selectedRun() != nullptr); });
    connect(plot_, &HistoryPlot::viewChanged, this, &HistoryWindow::updateSelection);
    connect(plot_, &HistoryPlot::cursorsChanged, this, &HistoryWindow::updateCursors);
    // Queued: the dialog opens after the click that asked for it is done.
    connect(plot_, &HistoryPlot::noteRequested, this, &HistoryWindow::askForNote,
            Qt::QueuedConnection);
    // Handed over once, not at each opening as the time line is. When the notes change later, a
    // repaint with plot_->update() is enough, as in refreshFiles() and addNoteAt().
    plot_->setNotes(&notes_.notes());
    // Before scalesChanged is connected, so that restoring the scales does not write them straight
    // back to the settings.
    applyRememberedScales(settingsPath_, *plot_);
    connect(plot_, &HistoryPlot::scalesChanged, this,
            [this] { rememberScales(settingsPath_, *plot_); });
    // Queued, as the note's: the dialog opens after the menu has closed.
    connect(plot_, &HistoryPlot::scaleRequested, this, &HistoryWindow::askForScale,
            Qt::QueuedConnection);

    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &HistoryWindow::refreshFiles);
    // The recorder replaces the file by renaming a new one over it, which a watch on the old
    // file may miss: a slow look now and then catches that.
    poll_ = new QTimer(this);
    // In milliseconds, so a replaced file that the watch missed is looked at again after about a
    // second and a half.
    poll_->setInterval(1500);
    connect(poll_, &QTimer::timeout, this, &HistoryWindow::refreshFiles);
    poll_->start();

    // Nothing is open yet: these put "No file open" and the mouse hints into the labels.
    updateStatus();
    updateSelection();
}

// Replaces what is open with `paths`. It leaves overlayChosen_ alone: opening by hand clears that
// list beforehand, while overlaySelectedRuns() fills it beforehand and relies on it here.
void HistoryWindow::openFiles(const QStringList& paths) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    recording_.open(paths);
    // Takes the paths from recording_ rather than the argument, so that notes, run bands, watch
    // and status all go by the same list.
    notes_.open(recording_.paths());
    QApplication::restoreOverrideCursor();
    plot_->setTimeline(&recording_.timeline());
    plot_->setGaps(&recording_.gaps());
    refreshOverlay();
    // Before overlayRuns(), which builds the overlay's stretches from runBands_.
    runBands_ = findRunBands(recording_.paths());
    overlayRuns();
    plot_->setRunBands(&runBands_);
    watch();
    updateStatus();
    updateSelection();
}

// Called by the menu, the file watch and the poll timer, so most of the work waits until refresh()
// reports a change. Notes are asked separately: a new note needs a repaint but no new run bands or
// figures.
void HistoryWindow::refreshFiles() {
    if (notes_.refresh()) {
        plot_->update();
    }
    if (recording_.refresh()) {
        // Kept before runBands_ is replaced. The two sizes are compared below, so going from 3
        // bands to 4 reads the Runs list again, while more records in a run already listed do not.
        const std::size_t runs = runBands_.size();
        runBands_ = findRunBands(recording_.paths());
        plot_->setRunBands(&runBands_);
        // A run that ended meanwhile joins the Runs list (it is read again only then).
        if (runs_ != nullptr && runs_->isVisible() && runBands_.size() != runs) {
            runs_->setFolders(runs_->folders());
        }
        overlayRuns();
        plot_->timelineChanged();
        refreshOverlay();
        updateSelection();
    }
    // Also without a change in the records: a file replaced by renaming has dropped out of the
    // watch and must be put back, and the status line may have new errors to show.
    watch();
    updateStatus();
}

// Adds the open files that are not watched now. Qt stops watching a file that is removed or
// renamed, hence the call after each refresh. A path that does not exist at the moment is passed
// over, and the poll timer leads back here until it does.
void HistoryWindow::watch() {
    const QStringList watched = watcher_->files();
    for (const QString& path : recording_.paths()) {
        if (!watched.contains(path) && QFileInfo::exists(path)) {
            watcher_->addPath(path);
        }
    }
}

void HistoryWindow::chooseFiles() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, tr("Open day's files"), recording_.paths().value(0),
                                      tr("Day's files (QUVO*.csv *.csv);;All files (*)"));
    // A cancelled dialog gives an empty list and leaves the open files as they are.
    if (!paths.isEmpty()) {
        // Files picked by hand end the restriction to the runs chosen in the Runs list; an empty
        // list lets the overlay offer all runs found.
        overlayChosen_.clear();
        openFiles(paths);
    }
}

// Lets in a drag with URLs of any kind; dropEvent() then sorts out which of them are local files.
void HistoryWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

// URLs that are not local files are skipped. If none is left, the drop is not accepted and the
// open files stay.
void HistoryWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    if (!paths.isEmpty()) {
        overlayChosen_.clear();
        openFiles(paths);
        event->acceptProposedAction();
    }
}

// The records that the figures and the CSV export cover, as indices [first, second) into the time
// line: those of the picked run, else of the selection, else of the view. updateSelection() and
// exportCsv() both use it and so agree on the records.
std::pair<std::size_t, std::size_t> HistoryWindow::chosenRecords() const {
    const Timeline& t = recording_.timeline();
    if (const RunBand* run = plot_->selectedRun()) {
        // A run's stretch: the records its figures count, as its summary and export show them.
        return recordsOfSeconds(t, static_cast<double>(run->startMs),
                                static_cast<double>(run->endMs));
    }
    const auto [from, to] =
        plot_->selection().value_or(std::make_pair(plot_->viewStart(), plot_->viewEnd()));
    // lowerBound() finds the first record at or after a time, which would leave out a record
    // exactly at `to`. Asking for the next larger double takes it in: with `to` = 5000 and a
    // record at 5000, the end index comes to lie behind that record.
    return {t.lowerBound(from), t.lowerBound(std::nextafter(to, INFINITY))};
}

QSize HistoryWindow::pictureSize() const {
    return rememberedPictureSize(settingsPath_);
}

// Writes the picture without a dialog for path or size; only a failure brings up a message box.
// The size is remembered once the file is written, so a failed export does not change what the
// size dialog offers next time.
bool HistoryWindow::exportPictureTo(const QString& path, QSize size) {
    QString error;
    const RunBand* run = plot_->selectedRun();
    // A run's stretch picked: its name and stretch; else the files and the view.
    const QString title =
        run != nullptr
            ? pictureTitle(recording_.paths(), run->label, static_cast<double>(run->startMs),
                           static_cast<double>(run->endMs))
            : pictureTitle(recording_.paths(), QString(), plot_->viewStart(), plot_->viewEnd());
    if (!writePicture(*plot_, size, path, &error, title)) {
        QMessageBox::warning(this, windowTitle(), tr("Could not write %1: %2").arg(path, error));
        return false;
    }
    rememberPictureSize(settingsPath_, size);
    statusBar()->showMessage(
        tr("Wrote %1 (%2 \u00d7 %3)").arg(path).arg(size.width()).arg(size.height()), 5000);
    return true;
}

void HistoryWindow::exportPicture() {
    // The size first: the screen's is seldom the one a report wants.
    PictureSizeDialog sizeDialog(pictureSize(), this);
    if (sizeDialog.exec() != QDialog::Accepted) {
        return;
    }
    QString filter = tr("PNG picture (*.png)");
    // SVG is offered only where this installation can write it.
    if (canWriteSvg()) {
        filter += tr(";;SVG drawing (*.svg)");
    }
    QString path = QFileDialog::getSaveFileName(this, tr("Export the view as a picture"),
                                                QStringLiteral("quvo-history.png"), filter);
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".png");
    }
    exportPictureTo(path, sizeDialog.pictureSize());
}

// Returns false without a message when no run is picked, and with a message box when writing
// fails.
bool HistoryWindow::reportRunTo(const QString& path) {
    const RunBand* run = plot_->selectedRun();
    if (run == nullptr) {
        return false;
    }
    // The day's files beside the result file hold its records; the open ones where none does.
    QStringList days = dayFilesOf(*run);
    if (days.isEmpty()) {
        days = recording_.paths();
    }
    QString error;
    QStringList notes;
    if (!writeRunReport(run->path, days, path, &error, &notes)) {
        QMessageBox::warning(this, windowTitle(), tr("Could not write %1: %2").arg(path, error));
        return false;
    }
    // A report that was written can still come with remarks; they follow the "Wrote" message in
    // one line, which stays a little longer than those of the other exports.
    notes.prepend(tr("Wrote %1").arg(path));
    statusBar()->showMessage(notes.join(QStringLiteral("; ")), 8000);
    return true;
}

void HistoryWindow::reportRun() {
    const RunBand* run = plot_->selectedRun();
    if (run == nullptr) {
        return;
    }
    // Proposes a PDF beside the result file. completeBaseName() cuts only the last suffix, so
    // cell.2.json becomes cell.2.pdf.
    const QFileInfo result(run->path);
    QString path = QFileDialog::getSaveFileName(
        this, tr("Write the run's report"),
        result.dir().filePath(result.completeBaseName() + QStringLiteral(".pdf")),
        tr("PDF (*.pdf)"));
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
    }
    // `run` is not passed on: the poll timer keeps running while the file dialog is open and may
    // replace runBands_, so reportRunTo() asks the plot for the run afresh.
    reportRunTo(path);
}

void HistoryWindow::exportCsv() {
    QString path =
        QFileDialog::getSaveFileName(this, tr("Export the records as CSV"),
                                     QStringLiteral("quvo-history.csv"), tr("CSV, UTF-8 (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    // Taken after the dialog has closed, since a refresh while it was open can change the records
    // and with them the indices.
    const auto [first, last] = chosenRecords();
    QString error;
    if (!writeCsv(recording_.timeline(), first, last, path, &error, &recording_.gaps(),
                  &notes_.notes())) {
        QMessageBox::warning(this, windowTitle(), tr("Could not write %1: %2").arg(path, error));
    } else {
        statusBar()->showMessage(
            tr("Wrote %n record(s) to %1", "", static_cast<int>(last - first)).arg(path), 5000);
    }
}

// Rebuilds the status line and the window title from scratch out of the recording and the notes,
// so it can be called at any time, with no file open too.
void HistoryWindow::updateStatus() {
    const Timeline& t = recording_.timeline();
    QStringList names;
    for (const QString& path : recording_.paths()) {
        names << QFileInfo(path).fileName();
    }
    QStringList parts;
    parts << (names.isEmpty() ? tr("No file open") : names.join(QStringLiteral(", ")));
    const QLocale locale;
    parts << tr("%1 records").arg(locale.toString(static_cast<qulonglong>(t.size())));
    // A first and a last time exist only where there is a record.
    if (!t.empty()) {
        parts << tr("%1 %2 to %3 %4 (%5)")
                     .arg(dateText(t.firstMs()), clockText(t.firstMs(), 1000), dateText(t.lastMs()),
                          clockText(t.lastMs(), 1000), durationText(t.lastMs() - t.firstMs()));
    }
    // Lines that were left out are reported with their number and the place of the first, so that
    // they can be found in the file. Event and note lines beyond their length limits follow in the
    // same way.
    for (const auto& [path, skipped] : recording_.skipped()) {
        parts << tr("%1: %n line(s) could not be read (the first is line %2)", "",
                    static_cast<int>(skipped.count))
                     .arg(QFileInfo(path).fileName())
                     .arg(skipped.firstLine);
    }
    for (const EventIndex::TooLong& skipped : recording_.eventsTooLong()) {
        parts << tooLongText(skipped.path, skipped.count, skipped.firstLine,
                             dailylog::kMaxEventLine);
    }
    for (const NotesTooLong& skipped : notes_.tooLong()) {
        parts << tooLongText(skipped.path, skipped.count, skipped.firstLine, kMaxNoteLine);
    }
    parts << recording_.errors();
    statusLabel_->setText(parts.join(QStringLiteral("  \u00b7  ")));
    setWindowTitle(names.isEmpty() ? tr("QUVO meter history")
                                   : names.join(QStringLiteral(", ")) + QStringLiteral(" \u2013 ") +
                                         tr("QUVO meter history"));
}

// A QThread must not be destroyed while it runs. quit() ends its event loop, and wait() blocks
// until a replay already under way has returned, so closing may take that long.
HistoryWindow::~HistoryWindow() {
    replayThread_.quit();
    replayThread_.wait();
}

// The text with a run's figures over the records [first, last). With at least one timed record the
// figures are worked out by replayer_ in its thread, and the first call returns only a
// placeholder; without one they are computed here at once.
QString HistoryWindow::runLine(const RunBand& run, std::size_t first, std::size_t last) {
    bool timed = false;
    for (std::size_t i = first; i < last && !timed; ++i) {
        timed = recording_.timeline().timed(i);
    }
    if (!timed) {
        // A day of an older program: its whole seconds, as the time line spreads them.
        return runFiguresText(stretchFigures(recording_.timeline(),
                                             static_cast<double>(run.startMs),
                                             static_cast<double>(run.endMs)));
    }
    // Asked again when the run or the records it covers changed (a run still recorded).
    const QString key = QStringLiteral("%1 %2 %3")
                            .arg(run.path)
                            .arg(run.result.figures.endedMsecs)
                            .arg(last - first);
    // The key is noted before the request goes out, so further calls while the answer is pending,
    // from a changed view or a legend click, do not ask again. The old text is cleared so that
    // another run's figures are not shown meanwhile. One more record in the run changes the count
    // in the key and so starts a new replay.
    if (key != runKey_) {
        runKey_ = key;
        runText_.clear();
        // Queued, so replay() runs in the replayer's thread. The call is resolved by name while
        // the program runs: the method's name and argument types must match those of
        // StretchReplayer::replay, and the compiler does not check them.
        QMetaObject::invokeMethod(replayer_, "replay", Qt::QueuedConnection, Q_ARG(QString, key),
                                  Q_ARG(QStringList, dayFilesOf(run)),
                                  Q_ARG(qint64, run.result.figures.startedMsecs),
                                  Q_ARG(qint64, run.result.figures.endedMsecs));
    }
    return runText_.isEmpty() ? tr("run: …") : runText_;
}

// Without a selection the label holds the mouse hints instead of figures. This runs on each change
// of selection or view and when a replay answers, so anything slow belongs in the replay thread.
void HistoryWindow::updateSelection() {
    const auto selection = plot_->selection();
    if (!selection) {
        selectionLabel_->setText(
            tr("Wheel: zoom  \u00b7  drag: pan  \u00b7  Ctrl+drag: zoom to a stretch  \u00b7  "
               "Shift+drag: select a stretch  \u00b7  Home: everything"));
        return;
    }
    const Timeline& t = recording_.timeline();
    const auto [first, last] = chosenRecords();
    const Stats s = t.stats(first, last);
    QStringList parts;
    parts << tr("Selected %1 to %2, %3, %4 records")
                 .arg(clockText(static_cast<std::int64_t>(selection->first), 1000),
                      clockText(static_cast<std::int64_t>(selection->second), 1000),
                      durationText(static_cast<std::int64_t>(selection->second - selection->first)),
                      QLocale().toString(static_cast<qulonglong>(s.count)));
    if (!recording_.gaps().empty() && !t.empty()) {
        // Next to the stretch itself, over its time that has records: before the first and after
        // the last nothing was recorded at all.
        const auto from = std::max(
            static_cast<std::int64_t>(std::min(selection->first, selection->second)), t.firstMs());
        const auto to = std::min(
            static_cast<std::int64_t>(std::max(selection->first, selection->second)), t.lastMs());
        // A selection wholly outside the records leaves nothing to cover: with 08:00 to 09:00
        // selected and records from 10:00 to 11:00, `from` is 10:00 and `to` is 09:00, and the
        // part is left out.
        if (from <= to) {
            parts << coverageText(recording_.gaps().coverage(from, to), tr("the selection"));
        }
    }
    for (const ChannelInfo& c : kChannels) {
        // A stretch without records has no minimum, mean or maximum to show.
        if (!plot_->isShown(c.channel) || s.count == 0) {
            continue;
        }
        const auto k = static_cast<std::size_t>(c.channel);
        // The file's decimals, one more for a mean.
        const int decimals = s.decimals[k];
        // With 3 decimals in the file, minimum and maximum get 3 and the mean gets 4. A negative
        // count is passed on as -1, since adding one to it would ask for 0 decimals.
        parts << tr("%1 min %2 / mean %3 / max %4 %5")
                     .arg(channelName(c.channel), figureText(s.range[k].min, decimals),
                          figureText(s.mean[k], decimals < 0 ? -1 : decimals + 1),
                          figureText(s.range[k].max, decimals), channelUnit(c.channel));
    }
    if (s.count > 0) {
        parts << tr("added %1 mWh, %2 mAh")
                     .arg(figureText(s.energyAdded,
                                     s.decimals[static_cast<std::size_t>(Channel::Energy)]),
                          figureText(s.chargeAdded,
                                     s.decimals[static_cast<std::size_t>(Channel::Charge)]));
    }
    if (plot_->selectedRun() != nullptr) {
        // A run's stretch: its figures as its result file has them, from the same sums.
        parts << runLine(*plot_->selectedRun(), first, last);
    }
    selectionLabel_->setText(parts.join(QStringLiteral("  \u00b7  ")));
}

// Three states: no first cursor or no records hides the label, one cursor shows its time and how
// to place the second, two show the differences between them.
void HistoryWindow::updateCursors() {
    const auto& cursors = plot_->cursors();
    const Timeline& t = recording_.timeline();
    if (!cursors[0] || t.empty()) {
        cursorLabel_->hide();
        return;
    }
    // Milliseconds appear only where there are some: 12500 leaves a rest of 500 and is shown in
    // steps of 1 ms, 12000 in whole seconds.
    const auto when = [](double ms) {
        const auto at = static_cast<std::int64_t>(ms);
        return clockText(at, at % 1000 != 0 ? 1 : 1000);
    };
    if (!cursors[1]) {
        cursorLabel_->setText(
            tr("Cursor 1 at %1  \u00b7  Alt+click or C places the second").arg(when(*cursors[0])));
        cursorLabel_->show();
        return;
    }
    // The differences are taken between the records nearest to the cursors, whereas the times in
    // the text below are those of the cursors themselves.
    const std::size_t a = t.nearest(*cursors[0]);
    const std::size_t b = t.nearest(*cursors[1]);
    const CursorDifference d = differenceBetween(t, a, b);
    // The dates too where the cursors stand on different days.
    const auto first = static_cast<std::int64_t>(*cursors[0]);
    const auto second = static_cast<std::int64_t>(*cursors[1]);
    const bool days = dateText(first) != dateText(second);
    const auto stamp = [&](std::int64_t ms) {
        return days ? dateText(ms) + QLatin1Char(' ') + when(static_cast<double>(ms))
                    : when(static_cast<double>(ms));
    };
    QStringList parts;
    parts << tr("Cursor 1 %1 to cursor 2 %2: %3")
                 .arg(stamp(first), stamp(second), durationText(d.ms));
    for (const ChannelInfo& c : kChannels) {
        if (!plot_->isShown(c.channel)) {
            continue;
        }
        const auto k = static_cast<std::size_t>(c.channel);
        parts << tr("%1 %2 %3 (%4)")
                     .arg(channelName(c.channel), signedText(d.change[k], d.decimals[k]),
                          channelUnit(c.channel),
                          slopeText(d.slope(c.channel), channelUnit(c.channel), d.perHour));
    }
    // A load step between the cursors gives the cell's internal resistance.
    const std::optional<double> ohms = d.resistance();
    // The change of current is the divisor, so without a current step there is no value and a dash
    // stands in its place.
    parts << (ohms ? tr("\u0394V/\u0394I %1").arg(resistanceText(*ohms))
                   : tr("\u0394V/\u0394I \u2013 (no current step)"));
    parts << tr("added %1 mWh, %2 mAh")
                 .arg(figureText(d.energyAdded,
                                 d.decimals[static_cast<std::size_t>(Channel::Energy)]),
                      figureText(d.chargeAdded,
                                 d.decimals[static_cast<std::size_t>(Channel::Charge)]));
    cursorLabel_->setText(parts.join(QStringLiteral("  \u00b7  ")));
    cursorLabel_->show();
}

// A hidden overlay window is left as it is; the View menu's action refreshes it before showing it.
void HistoryWindow::refreshOverlay() {
    if (overlay_ != nullptr && overlay_->isVisible()) {
        overlay_->refresh();
    }
}

// Made on the first call, with this window as its parent. overlayRuns() has to come after overlay_
// is set, because it returns at once while that is null; later calls leave the runs as they are.
OverlayWindow& HistoryWindow::overlay() {
    if (overlay_ == nullptr) {
        overlay_ = new OverlayWindow(recording_, this);
        overlayRuns();
    }
    return *overlay_;
}

// Hands the overlay window the runs it may draw: all run bands, or those of overlayChosen_ when
// that is not empty. Paths are compared in canonical form, so a file reached through a link or a
// relative path still matches.
void HistoryWindow::overlayRuns() {
    if (overlay_ == nullptr) {
        return;
    }
    std::vector<OverlayStretch> runs;
    for (const RunBand& band : runBands_) {
        if (overlayChosen_.isEmpty() ||
            overlayChosen_.contains(QFileInfo(band.path).canonicalFilePath())) {
            runs.push_back({band.label, band.startMs, band.endMs});
        }
    }
    // Runs of one name (a cell's cycles) are told apart by their starts.
    std::map<QString, int> names;
    // Counted in a pass of its own, so that the first run of a repeated name gets its start too.
    // With "cell A" twice and "cell B" once, both runs of A get date and time to the minute and B
    // stays as it is.
    for (const OverlayStretch& stretch : runs) {
        ++names[stretch.name];
    }
    for (OverlayStretch& stretch : runs) {
        if (names[stretch.name] > 1) {
            stretch.name += QStringLiteral(", ") + dateText(stretch.startMs) + QLatin1Char(' ') +
                            clockText(stretch.startMs, 60000);
        }
    }
    overlay_->setRuns(std::move(runs));
}

QString HistoryWindow::selectionText() const {
    return selectionLabel_->text();
}

// Reached from the menu with the pointer's time and from the plot's noteRequested. A cancelled
// dialog or a text of blanks only adds nothing.
void HistoryWindow::askForNote(double ms) {
    const Timeline& t = recording_.timeline();
    if (recording_.paths().isEmpty() || t.empty()) {
        return;
    }
    const auto at = static_cast<std::int64_t>(std::llround(ms));
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, tr("Add a note"),
        tr("Note at %1 %2:").arg(dateText(at), clockText(at, at % 1000 != 0 ? 1 : 1000)),
        QLineEdit::Normal, QString(), &ok);
    if (ok && !text.trimmed().isEmpty()) {
        addNoteAt(ms, text.trimmed());
    }
}

// Stores the note without asking and returns whether it was kept. Paths and time line are read
// again here, as a refresh may have come while the dialog was open.
bool HistoryWindow::addNoteAt(double ms, const QString& text) {
    const Timeline& t = recording_.timeline();
    const QStringList paths = recording_.paths();
    if (paths.isEmpty()) {
        return false;
    }
    // Beside the day's file of the nearest record (a journal's records are its file's).
    const qsizetype file =
        t.empty() ? 0 : std::min<qsizetype>(t.source(t.nearest(ms)) / 2, paths.size() - 1);
    QString error;
    if (!notes_.add(paths[file], static_cast<std::int64_t>(std::llround(ms)), text, &error)) {
        QMessageBox::warning(this, windowTitle(), tr("Could not keep the note: %1").arg(error));
        return false;
    }
    plot_->update();
    return true;
}

// The dialog starts from the range that the channel's pane shows now; 0 to 1 serves when the plot
// has no pane for it.
void HistoryWindow::askForScale(Channel c) {
    double lo = 0;
    double hi = 1;
    for (const HistoryPlot::Pane& pane : plot_->panes(plot_->size())) {
        if (pane.channel == c) {
            lo = pane.lo;
            hi = pane.hi;
        }
    }
    PaneScaleDialog dialog(c, lo, hi, this);
    // Accepting the dialog without a scale leaves the plot's scale unchanged.
    if (dialog.exec() == QDialog::Accepted && dialog.scale()) {
        plot_->setFixedScale(c, dialog.scale());
    }
}

// Made on the first call, where the signals are connected too, so that opening it again does not
// connect them twice. The folders are set on each call.
RunsWindow& HistoryWindow::runsWindow() {
    if (runs_ == nullptr) {
        runs_ = new RunsWindow(this);
        connect(runs_, &RunsWindow::openRun, this, &HistoryWindow::openRun);
        connect(runs_, &RunsWindow::overlayRuns, this, &HistoryWindow::overlaySelectedRuns);
    }
    QStringList folders;
    // Files from one folder name it only once, so its runs are not listed twice.
    for (const QString& path : recording_.paths()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder)) {
            folders << folder;
        }
    }
    // With no file open the window keeps the first folder it had, or starts with the folder of the
    // executable.
    if (folders.isEmpty()) {
        folders << (runs_->folders().isEmpty() ? QCoreApplication::applicationDirPath()
                                               : runs_->folders().front());
    }
    runs_->setFolders(folders);
    return *runs_;
}

namespace {

// Whether the time line holds the run's stretch (its first and last record's seconds).
bool holds(const Timeline& t, const RunBand& band) {
    // The slack of 999 ms allows for a band in whole seconds beside records with milliseconds: a
    // band starting at 10:00:00.000 is held by a first record at 10:00:00.400 but not by one at
    // 10:00:01.000. The end is compared in the same way.
    return !t.empty() && t.firstMs() <= band.startMs + 999 && band.endMs <= t.lastMs() + 999;
}

}  // namespace

// Shows a run from the Runs list and selects its stretch. Files are opened only when the time line
// does not hold the run already; when none lies beside the result file, the view stays as it was
// and the result is false.
bool HistoryWindow::openRun(const run::ListedRun& r) {
    const RunBand band = bandOf(r.path, r.result);
    if (!holds(recording_.timeline(), band)) {
        const QStringList files = dayFilesOf(band);
        if (files.isEmpty()) {
            statusBar()->showMessage(
                tr("No day's file of %1 lies beside %2")
                    .arg(dateText(band.startMs), QDir::toNativeSeparators(r.path)),
                8000);
            return false;
        }
        openFiles(files);
    }
    const double span = static_cast<double>(band.endMs - band.startMs);
    // Leaves 5 % of the run's length and one second more free on each side: for a run of an hour
    // that is 180 s + 1 s. The fixed second keeps the view from having no width when start and end
    // are equal.
    plot_->setView(static_cast<double>(band.startMs) - span * 0.05 - 1000,
                   static_cast<double>(band.endMs) + span * 0.05 + 1000);
    plot_->setSelection(static_cast<double>(band.startMs), static_cast<double>(band.endMs));
    raise();
    activateWindow();
    return true;
}

// Draws the given runs over each other. One run that the time line lacks is enough to open the
// files of all of them, since openFiles() replaces what is open. An empty list counts as held and
// lifts the restriction, so all run bands are offered.
bool HistoryWindow::overlaySelectedRuns(const std::vector<run::ListedRun>& runs) {
    QStringList files;
    QStringList chosen;
    bool held = true;
    for (const run::ListedRun& r : runs) {
        const RunBand band = bandOf(r.path, r.result);
        held = held && holds(recording_.timeline(), band);
        for (const QString& file : dayFilesOf(band)) {
            // Runs recorded on the same day share its file, which is to be opened once.
            if (!files.contains(file)) {
                files << file;
            }
        }
        chosen << QFileInfo(r.path).canonicalFilePath();
    }
    // Before anything is changed, so a failure leaves the earlier choice and the open files in
    // place.
    if (!held && files.isEmpty()) {
        statusBar()->showMessage(tr("No day's file of these runs lies beside their result files"),
                                 8000);
        return false;
    }
    // Set before openFiles(), which calls overlayRuns() and filters by this list there.
    overlayChosen_ = chosen;
    if (!held) {
        openFiles(files);
    }
    OverlayWindow& window = overlay();
    // Needed when the window existed already and no file was opened: neither overlay() nor
    // openFiles() has then passed on the new choice.
    overlayRuns();
    window.choose(Channel::Voltage, Across::Charge);
    window.showRuns(true);
    window.show();
    window.raise();
    return true;
}

}  // namespace quvo::history
