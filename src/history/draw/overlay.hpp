#pragma once
// Curves of one readout against charge, energy or time, one per file, each from its own start: a
// cell's discharge curve (voltage against the charge taken out), or two cells, two chargers, two
// runs side by side. Apart from any painting: the points of each curve, reduced to the minimum and
// maximum of each of a fixed number of steps along its x axis.

#include <QColor>
#include <QString>
#include <QStringList>
#include <vector>

#include "history/data/timeline.hpp"

namespace quvo::history {

enum class Across { Charge, Energy, Time };

// "Charge (mAh)", "Energy (mWh)", "Time from the start (h)".
QString acrossName(Across x);

struct OverlayPoint {
    double x = 0;
    float min = 0;
    float max = 0;
};

struct OverlaySeries {
    QString name;
    QRgb colour = 0;
    std::vector<OverlayPoint> points;  // x rising
    double xEnd = 0;                   // how far the curve reaches
    Range y;
};

// The colour of curve k, distinct for the first ten.
QRgb seriesColour(std::size_t k);

// One curve per file `names[k]` (records of sources 2k and 2k + 1) that has records. x starts at
// 0 at the file's first record: the charge or energy added since (by the counters, a drop being a
// set back to zero), or the hours since. At most `steps` points a curve.
std::vector<OverlaySeries> overlaySeries(const Timeline& timeline, const QStringList& names,
                                         Channel y, Across x, int steps = 2000);

// A stretch of the time line to draw as a curve of its own: a test run, from its start to its end.
struct OverlayStretch {
    QString name;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;  // its last reading's time; the records of that second all count
};

// One curve per stretch that holds records, each from its own start, as overlaySeries does per
// file: two runs of one day, or of several, side by side.
std::vector<OverlaySeries> overlayStretches(const Timeline& timeline,
                                            const std::vector<OverlayStretch>& stretches, Channel y,
                                            Across x, int steps = 2000);

}  // namespace quvo::history
