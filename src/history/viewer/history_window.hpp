#pragma once
// The history program's main window: the plot, a legend that chooses the readouts, a line under
// the plot for the selected stretch, and a status line with the files, the number of records and
// the time span. It follows the open files while they are still being written.

#include <QMainWindow>
#include <QStringList>
#include <QThread>
#include <array>

#include "history/data/notes.hpp"
#include "history/data/recording.hpp"
#include "history/draw/run_bands.hpp"
#include "run/run_list.hpp"

class QAction;
class QFileSystemWatcher;
class QLabel;
class QTimer;

namespace quvo::history {

class HistoryPlot;

class HistoryWindow : public QMainWindow {
    Q_OBJECT

  public:
    // `settingsPath`: the viewer's own settings (the picture size); the user's by default.
    explicit HistoryWindow(QWidget* parent = nullptr, QString settingsPath = {});
    ~HistoryWindow() override;

    void openFiles(const QStringList& paths);
    HistoryPlot& plot() { return *plot_; }
    // The second view (readouts against charge, energy or time), opened on first use.
    class OverlayWindow& overlay();
    const Recording& recording() const { return recording_; }
    // The test runs whose result files lie beside the open files.
    const std::vector<RunBand>& runBands() const { return runBands_; }
    QString selectionText() const;
    // Looks at the files again now (the window also does so by itself every second and a half).
    void refreshFiles();
    // The plot's view drawn at `size` into `path`, and the size remembered for the next export;
    // false with a message shown when it cannot be written.
    bool exportPictureTo(const QString& path, QSize size);
    // A note at `ms` into the notes file of the day's file whose record is nearest; false with a
    // message shown when it cannot be written.
    bool addNoteAt(double ms, const QString& text);
    const NoteBook& notes() const { return notes_; }
    // The report of the run whose band is picked, as a PDF at `path`; false (with a message shown
    // when it could not be written) when no run is picked.
    bool reportRunTo(const QString& path);
    QSize pictureSize() const;
    // The Runs list (View › Test runs), on the folders of the open files; opened on first use.
    class RunsWindow& runsWindow();
    // A run's stretch selected and in view, its day's files opened where they are not; false with
    // a message when no day's file of its days lies beside its result file.
    bool openRun(const run::ListedRun& run);
    // These runs as the second view's curves: voltage against charge, one colour each.
    bool overlaySelectedRuns(const std::vector<run::ListedRun>& runs);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void chooseFiles();
    void exportPicture();
    void exportCsv();
    void reportRun();
    void updateStatus();
    void updateSelection();
    // The line of the two cursors: what changed between them.
    void updateCursors();
    void refreshOverlay();
    // The test runs, for the second view's curves per run.
    void overlayRuns();
    // Asks for a note's text, for a note at `ms`.
    void askForNote(double ms);
    // Asks for a pane's fixed scale.
    void askForScale(Channel c);
    void watch();
    // The selected run's line: replayed from its days' files where they have times files (as the
    // run itself counted), else summed from the time line; empty while a replay is under way.
    QString runLine(const RunBand& run, std::size_t first, std::size_t last);
    // Records of the selection, or of the view when nothing is selected.
    std::pair<std::size_t, std::size_t> chosenRecords() const;

    QString settingsPath_;
    Recording recording_;
    std::vector<RunBand> runBands_;
    NoteBook notes_;
    HistoryPlot* plot_ = nullptr;
    QLabel* selectionLabel_ = nullptr;
    QLabel* cursorLabel_ = nullptr;
    class OverlayWindow* overlay_ = nullptr;
    class RunsWindow* runs_ = nullptr;
    QStringList overlayChosen_;  // the result files of the runs overlaid; empty: every run
    QLabel* statusLabel_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* poll_ = nullptr;
    std::array<QAction*, 7> legend_{};
    QAction* reportAction_ = nullptr;
    QThread replayThread_;
    class StretchReplayer* replayer_ = nullptr;
    QString runKey_;   // the run and time line its line was asked for
    QString runText_;  // its line, once replayed
};

}  // namespace quvo::history
