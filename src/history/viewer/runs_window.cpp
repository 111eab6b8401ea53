/*
 * Shows the test runs of the chosen folders in a table that can be sorted and filtered, and lets
 * the user open, overlay or plot them. setFolders fills list_ and then model_, storing in each
 * name cell that run's index in list_; runAt follows the index back from a displayed row. The two
 * must therefore be replaced together. Row numbers passed between the methods are those of proxy_,
 * in the order on screen. Opening and overlaying leave the window as signals, while the trend gets
 * a window of its own, built on first use.
 */
#include "history/viewer/runs_window.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "history/viewer/picture_size.hpp"
#include "run/run_figures.hpp"

namespace quvo::history {

namespace {

// Each cell shows its text and sorts by its value (numbers as numbers, times as instants).
constexpr int kSortRole = Qt::UserRole;
constexpr int kRunRole = Qt::UserRole + 1;  // the run's index in the list, on the first column

// The item belongs to nobody until it is appended to the model, which then owns it. The text and
// the sort value are separate, so a duration can read as elapsed time and still sort by its
// seconds.
QStandardItem* cell(const QString& text, const QVariant& sortBy, bool number) {
    auto* item = new QStandardItem(text);
    item->setData(sortBy, kSortRole);
    item->setEditable(false);
    if (number) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return item;
}

// An absent or non-finite figure shows as a dash, so the cell does not look as if it failed to
// load.
QString fixed(const std::optional<double>& x, int decimals) {
    return x && std::isfinite(*x) ? QString::number(*x, 'f', decimals) : QStringLiteral("\u2013");
}

}  // namespace

RunsWindow::RunsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(tr("Test runs \u2013 QUVO meter history"));
    resize(1000, 480);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("runsFilter"));
    filter_->setPlaceholderText(tr("Name (* and ? as wildcards)"));
    filter_->setClearButtonEnabled(true);
    folderLabel_ = new QLabel(this);
    folderLabel_->setObjectName(QStringLiteral("runsFolder"));
    auto* folder = new QPushButton(tr("&Folder..."), this);
    folder->setObjectName(QStringLiteral("runsChooseFolder"));

    model_ = new QStandardItemModel(this);
    model_->setHorizontalHeaderLabels({tr("Name"), tr("Started"), tr("Duration"), tr("Stop reason"),
                                       tr("Charge (mAh)"), tr("Energy (mWh)"),
                                       tr("Min voltage (V)"), tr("Meter present (%)"), tr("File")});
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    // Sorting by the displayed text would put "10.0000" before "9.0000".
    proxy_->setSortRole(kSortRole);
    // Only the name column is matched, so text in a file name or stop reason does not keep a row.
    proxy_->setFilterKeyColumn(0);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("runsTable"));
    table_->setModel(proxy_);
    table_->setSortingEnabled(true);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    // Newest first. The order stays in force, so rows that setFolders appends later are sorted
    // into place.
    table_->sortByColumn(1, Qt::DescendingOrder);

    skipped_ = new QLabel(this);
    skipped_->setObjectName(QStringLiteral("runsSkipped"));
    skipped_->setWordWrap(true);
    skipped_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    open_ = new QPushButton(tr("&Open the run"), this);
    open_->setObjectName(QStringLiteral("runsOpen"));
    overlay_ = new QPushButton(tr("&Overlay the selected"), this);
    overlay_->setObjectName(QStringLiteral("runsOverlay"));
    trend_ = new QPushButton(tr("&Trend"), this);
    trend_->setObjectName(QStringLiteral("runsTrend"));
    trend_->setToolTip(
        tr("Capacity against date: of the runs shown when a name is typed, "
           "else of the runs named as the selected one"));

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(folderLabel_);
    top->addWidget(folder);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open_);
    buttons->addWidget(overlay_);
    buttons->addWidget(trend_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(skipped_);
    layout->addLayout(buttons);

    // The buttons are refreshed as well because a typed name is enough to enable the trend, with
    // no row selected.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setFilterWildcard(text);
        updateButtons();
    });
    connect(folder, &QPushButton::clicked, this, &RunsWindow::chooseFolder);
    // The selection model exists only once setModel has been called above; giving the table
    // another model would replace it and leave this connection behind.
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RunsWindow::updateButtons);
    // The view reports an index of the proxy, which is the kind of row runAt expects.
    connect(table_, &QTableView::activated, this,
            [this](const QModelIndex& index) { emit openRun(runAt(index.row())); });
    connect(open_, &QPushButton::clicked, this, [this] {
        const std::vector<run::ListedRun> chosen = selectedRuns();
        if (!chosen.empty()) {
            // With several rows selected, the topmost on screen is opened, as selectedRuns returns
            // them in that order.
            emit openRun(chosen.front());
        }
    });
    connect(overlay_, &QPushButton::clicked, this, [this] {
        const std::vector<run::ListedRun> chosen = selectedRuns();
        if (!chosen.empty()) {
            emit overlayRuns(chosen);
        }
    });
    connect(trend_, &QPushButton::clicked, this, &RunsWindow::showTrend);
    updateButtons();
}

// Replaces the whole content of the window: the list, the rows, the folder label and the notes
// below the table.
void RunsWindow::setFolders(const QStringList& folders) {
    folders_ = folders;
    list_ = run::listRuns(folders);
    // list_ is already the new one here while the old rows still hold old indices. What runs as
    // they go must not call runAt; updateButtons, which the changing selection can trigger, reads
    // only the selection.
    model_->removeRows(0, model_->rowCount());
    for (std::size_t k = 0; k < list_.runs.size(); ++k) {
        const run::ListedRun& r = list_.runs[k];
        const run::Figures& f = r.result.figures;
        const QString started = QDateTime::fromMSecsSinceEpoch(f.startedMsecs)
                                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QStandardItem* name = cell(r.result.name, r.result.name.toLower(), false);
        // The index is set before the row is appended, so the row is complete when the proxy takes
        // it in.
        name->setData(static_cast<qulonglong>(k), kRunRole);
        name->setToolTip(QDir::toNativeSeparators(r.path));
        // The cells must follow the order of the header labels set in the constructor.
        model_->appendRow({
            name,
            cell(started, f.startedMsecs, false),
            cell(run::elapsedText(f.durationSeconds), f.durationSeconds, true),
            cell(r.result.stopReason, r.result.stopReason, false),
            cell(fixed(f.charge, 4), f.charge, true),
            cell(fixed(f.energy, 4), f.energy, true),
            cell(fixed(f.voltage.min, 4), f.voltage.min.value_or(NAN), true),
            cell(fixed(f.coverage * 100, 1), f.coverage, true),
            cell(QFileInfo(r.path).fileName(), QFileInfo(r.path).fileName(), false),
        });
    }
    table_->resizeColumnsToContents();
    QStringList names;
    for (const QString& folder : folders) {
        names << QDir::toNativeSeparators(folder);
    }
    folderLabel_->setText(names.join(QStringLiteral(", ")));
    QStringList said;
    for (const run::SkippedFile& s : list_.skipped) {
        said << tr("%1 left out: %2").arg(QDir::toNativeSeparators(s.path), s.reason);
    }
    for (const QString& missing : list_.missing) {
        said << tr("%1: no such folder").arg(QDir::toNativeSeparators(missing));
    }
    // Said only when nothing else explains the empty table; a skipped file or missing folder
    // already does.
    if (list_.runs.empty() && said.isEmpty()) {
        said << tr("No result file (QUVO-run-*.json) in this folder or below it.");
    }
    skipped_->setText(said.join(u'\n'));
    skipped_->setVisible(!said.isEmpty());
    updateButtons();
}

// proxyRow must be a row now shown: an index without data would turn into 0 and stand for the
// first run. The role is read from column 0 because only the name cell carries it. The reference
// points into list_ and ends with the next setFolders.
const run::ListedRun& RunsWindow::runAt(int proxyRow) const {
    const QModelIndex index = proxy_->index(proxyRow, 0);
    return list_.runs[proxy_->data(index, kRunRole).toULongLong()];
}

// Copies of the runs that pass the filter, in the order on screen.
std::vector<run::ListedRun> RunsWindow::shownRuns() const {
    std::vector<run::ListedRun> runs;
    for (int row = 0; row < proxy_->rowCount(); ++row) {
        runs.push_back(runAt(row));
    }
    return runs;
}

std::vector<run::ListedRun> RunsWindow::selectedRuns() const {
    std::vector<run::ListedRun> runs;
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    // The selection model promises no order for its rows, so they are put in the order on screen;
    // the first one matters for opening and for the trend.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : rows) {
        runs.push_back(runAt(index.row()));
    }
    return runs;
}

// A typed filter takes precedence over the selection. Returns nothing when the filter is blank and
// no row is selected.
std::optional<Trend> RunsWindow::chosenTrend() const {
    const QString typed = filter_->text().trimmed();
    if (!typed.isEmpty()) {
        // The filter has already picked the runs, so "*" takes them all; the typed text then
        // replaces "*" as the trend's pattern.
        Trend trend = runTrend(shownRuns(), QStringLiteral("*"));
        trend.pattern = typed;
        return trend;
    }
    const std::vector<run::ListedRun> chosen = selectedRuns();
    if (chosen.empty()) {
        return std::nullopt;
    }
    // The runs of that very name: its wildcards, if it has any, are letters here.
    QString literal = chosen.front().result.name;
    std::vector<run::ListedRun> same;
    for (const run::ListedRun& r : list_.runs) {
        // The whole name must match, whatever its case: "Cell A" takes "cell a" but not "Cell A2".
        if (r.result.name.compare(literal, Qt::CaseInsensitive) == 0) {
            same.push_back(r);
        }
    }
    Trend trend = runTrend(same, QStringLiteral("*"));
    trend.pattern = literal;
    return trend;
}

void RunsWindow::showTrend() {
    const std::optional<Trend> trend = chosenTrend();
    if (!trend) {
        return;
    }
    // Built once and then reused. As a child of this window it is destroyed with it, and closing
    // it merely hides it, so both pointers stay valid for the next call.
    if (trendWindow_ == nullptr) {
        trendWindow_ = new QWidget(this, Qt::Window);
        trendWindow_->setWindowTitle(tr("Capacity over the runs \u2013 QUVO meter history"));
        trendWindow_->resize(900, 600);
        trendPlot_ = new TrendPlot(trendWindow_);
        trendPlot_->setObjectName(QStringLiteral("trendPlot"));
        auto* save = new QPushButton(tr("&Export picture..."), trendWindow_);
        save->setObjectName(QStringLiteral("trendExport"));
        auto* layout = new QVBoxLayout(trendWindow_);
        layout->addWidget(trendPlot_, 1);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(save);
        layout->addLayout(row);
        // The picture is made from what the plot holds when the button is clicked, not from the
        // trend it was first opened with.
        connect(save, &QPushButton::clicked, trendWindow_, [this] {
            QString path = QFileDialog::getSaveFileName(trendWindow_, tr("Export the trend"),
                                                        QStringLiteral("trend.png"),
                                                        tr("PNG picture (*.png)"));
            if (path.isEmpty()) {
                return;
            }
            // "trend" becomes "trend.png", while a name that already has a suffix is kept as
            // typed.
            if (QFileInfo(path).suffix().isEmpty()) {
                path += QStringLiteral(".png");
            }
            QString error;
            if (!writeTrendPicture(*trendPlot_, kDefaultPictureSize, path, &error)) {
                QMessageBox::warning(trendWindow_, trendWindow_->windowTitle(),
                                     tr("Could not write %1: %2").arg(path, error));
            }
        });
    }
    // Set on every call, so a trend window that is already open changes to the new choice.
    trendPlot_->setTrend(*trend);
    trendWindow_->show();
    trendWindow_->raise();
}

void RunsWindow::chooseFolder() {
    // Starts in the first folder now listed, or in the home directory when there is none.
    // Cancelling returns an empty string and leaves the list as it is.
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Folder of test runs"),
                                                             folders_.value(0, QDir::homePath()));
    if (!folder.isEmpty()) {
        setFolders({folder});
    }
}

// The trend's condition mirrors chosenTrend, trimming included, so the button is enabled just when
// that has a trend to return. A change to one needs the same change in the other.
void RunsWindow::updateButtons() {
    const bool selected = table_->selectionModel()->hasSelection();
    open_->setEnabled(selected);
    overlay_->setEnabled(selected);
    trend_->setEnabled(selected || !filter_->text().trimmed().isEmpty());
}

}  // namespace quvo::history
