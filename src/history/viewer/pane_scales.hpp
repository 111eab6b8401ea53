#pragma once
// A pane's fixed scale: asked for in a small dialog (from and to, in the readout's unit), and
// every pane's kept in the viewer's settings file, so the next start draws them the same.

#include <QDialog>

#include "history/draw/history_plot.hpp"

class QLineEdit;

namespace quvo::history {

class PaneScaleDialog : public QDialog {
    Q_OBJECT

  public:
    PaneScaleDialog(Channel channel, double lo, double hi, QWidget* parent = nullptr);
    // The range typed, or nothing while it is not one (a bound missing, from not below to).
    HistoryPlot::Scale scale() const;

  private:
    QLineEdit* lo_ = nullptr;
    QLineEdit* hi_ = nullptr;
};

// The fixed scales kept in the settings file at `path`, applied to the plot; and kept.
void applyRememberedScales(const QString& path, HistoryPlot& plot);
void rememberScales(const QString& path, const HistoryPlot& plot);

}  // namespace quvo::history
