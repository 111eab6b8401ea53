#pragma once
// Test runs on the history plot: the result files beside the open day's files as labelled bands
// along the top of the panes, picked with a click, and a stretch's run figures summed by the
// same code as the run's own result file.

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <vector>

#include "history/data/timeline.hpp"
#include "history/draw/gap_layer.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"

class QPainter;

namespace quvo::history {

struct RunBand {
    std::int64_t startMs = 0;  // on the day's file's wall clock, as the time line counts
    std::int64_t endMs = 0;
    QString label;  // the name, else the stop reason
    QString path;
    run::RunResult result;
};

// A result file's run as a band: its times on the day's file's wall clock.
RunBand bandOf(const QString& path, run::RunResult result);
// The day's files (QUVO<date>.csv) beside a result file that the run's days have, oldest first.
QStringList dayFilesOf(const RunBand& band);

// The result files (QUVO-run-*.json) in the folders of `dayFiles`, oldest first.
std::vector<RunBand> findRunBands(const QStringList& dayFiles);

// A strip of this height at the top of the panes holds the bands.
inline constexpr double kRunStripHeight = 16;
void drawRunBands(QPainter& painter, const std::vector<RunBand>& bands, const GapGeometry& g,
                  const QColor& fill, const QColor& text);
// Whether a band's strip runs anywhere between x0 and x1.
bool runStripSpans(const std::vector<RunBand>& bands, const GapGeometry& g, double x0, double x1);
// The band whose strip is under `at`, or nullptr.
const RunBand* runBandAt(const std::vector<RunBand>& bands, const GapGeometry& g, QPointF at);
// The band's tool tip: its name, stop reason and totals.
QString runBandText(const RunBand& band);

// A run's limit drawn as a line on its readout's pane over the run's stretch: each stop
// condition on a reading (voltage, current, power, temperature), and each warning's.
struct Threshold {
    Channel channel;
    double value = 0;  // in the pane's unit
    QString label;     // "stop voltage<3.0"
    bool warning = false;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
};
std::vector<Threshold> runThresholds(const std::vector<RunBand>& bands);

// The run figures of the records from t0 to t1 (wall-clock ms), each readout as the file wrote
// it; a record whose measured values the time line left out counts as the meter away.
run::Figures stretchFigures(const Timeline& timeline, double t0, double t1);
// "run: 2,511.2000 mAh, 9,102.4000 mWh, voltage 2.9990 … 4.1520 V (mean 3.6248), ..."
QString runFiguresText(const run::Figures& f);

}  // namespace quvo::history
