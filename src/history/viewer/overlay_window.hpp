#pragma once
// The second view: a readout against charge, energy or time, one curve per open file, each from
// its own start and in its own colour, named in the legend. Voltage against charge is a cell's
// discharge curve; two files side by side compare two cells, two chargers or two runs.

#include <QWidget>
#include <vector>

#include "history/draw/overlay.hpp"

class QComboBox;

namespace quvo::history {

class Recording;

// The curves' painting: axes with labelled values, the curves, the legend.
class OverlayPlot : public QWidget {
    Q_OBJECT

  public:
    explicit OverlayPlot(QWidget* parent = nullptr);
    void setSeries(std::vector<OverlaySeries> series, QString xTitle, QString yTitle);
    const std::vector<OverlaySeries>& series() const { return series_; }
    void render(QPainter& painter, QSize size) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<OverlaySeries> series_;
    QString xTitle_;
    QString yTitle_;
};

class OverlayWindow : public QWidget {
    Q_OBJECT

  public:
    explicit OverlayWindow(const Recording& recording, QWidget* parent = nullptr);
    // After the files or their records changed.
    void refresh();
    OverlayPlot& plot() { return *plot_; }
    void choose(Channel y, Across x);
    // Test runs to offer as curves of their own (one per run instead of one per file).
    void setRuns(std::vector<OverlayStretch> runs);
    void showRuns(bool perRun);

  private:
    const Recording& recording_;
    QComboBox* readout_ = nullptr;
    QComboBox* across_ = nullptr;
    QComboBox* per_ = nullptr;
    std::vector<OverlayStretch> runs_;
    OverlayPlot* plot_ = nullptr;
};

}  // namespace quvo::history
