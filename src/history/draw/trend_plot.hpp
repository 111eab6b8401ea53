#pragma once
// A battery's life drawn: capacity (mAh) and energy (mWh) against the run's date in two panes,
// each run a dot with its change from the first run in per cent, the fitted line dashed through
// them, and a title line with the pattern, the runs and the fitted change.

#include <QWidget>

#include "history/data/run_trend.hpp"

namespace quvo::history {

class TrendPlot : public QWidget {
    Q_OBJECT

  public:
    explicit TrendPlot(QWidget* parent = nullptr);
    void setTrend(Trend trend);
    const Trend& trend() const { return trend_; }
    void render(QPainter& painter, QSize size) const;
    // The title line: "cell A*: 10 runs from 2026-11-02 to 2026-12-20, fitted capacity -4.1 %".
    QString title() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Trend trend_;
};

// The trend drawn at `size` into a PNG (or SVG) file, chosen by the name's ending, as the plot's
// picture is.
bool writeTrendPicture(const TrendPlot& plot, QSize size, const QString& path, QString* error);

// "-4.1 %", "+0.3 %", "–" where there is none.
QString changeText(double percent);

}  // namespace quvo::history
