#pragma once
// The Runs list: every test run (result file) under a folder in a table, newest first, sortable
// by any column and filtered by name; a damaged result file is said under it. A run opens its
// stretch in the main window; several selected overlay in the second view; the runs shown (or
// those sharing the selected run's name) draw as a trend of their capacity.

#include <QWidget>
#include <vector>

#include "history/draw/trend_plot.hpp"
#include "run/run_list.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace quvo::history {

class RunsWindow : public QWidget {
    Q_OBJECT

  public:
    explicit RunsWindow(QWidget* parent = nullptr);

    // Lists the runs under these folders (again, when they are the same).
    void setFolders(const QStringList& folders);
    const QStringList& folders() const { return folders_; }
    const run::RunList& list() const { return list_; }
    // The runs the filter lets through and those selected, in the table's order.
    std::vector<run::ListedRun> shownRuns() const;
    std::vector<run::ListedRun> selectedRuns() const;
    // The trend of the shown runs when a filter is typed, else of the runs named as the first
    // selected one; nothing without either.
    std::optional<Trend> chosenTrend() const;
    // The trend's window, opened by the Trend button (nullptr before).
    class TrendPlot* trendPlot() const {
        return trendPlot_;
    }
    void showTrend();

  signals:
    void openRun(const run::ListedRun& run);
    void overlayRuns(const std::vector<run::ListedRun>& runs);

  private:
    const run::ListedRun& runAt(int proxyRow) const;
    void chooseFolder();
    void updateButtons();

    QStringList folders_;
    run::RunList list_;
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QLabel* skipped_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* overlay_ = nullptr;
    QPushButton* trend_ = nullptr;
    QWidget* trendWindow_ = nullptr;
    class TrendPlot* trendPlot_ = nullptr;
};

}  // namespace quvo::history
