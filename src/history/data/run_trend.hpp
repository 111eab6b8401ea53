#pragma once
// A battery's life: the runs of one cell (one name, or names that match a pattern) as its
// capacity against the run's date, each run's change from the first in per cent, and a straight
// line fitted by least squares through them. Apart from any painting.

#include <QString>
#include <optional>
#include <vector>

#include "run/run_list.hpp"

namespace quvo::history {

struct TrendPoint {
    QString path;
    QString name;
    qint64 startedMsecs = 0;  // since 1970 UTC
    double charge = 0;        // mAh
    double energy = 0;        // mWh
    // From the first run's, in per cent; not a number where the first run's is zero.
    double chargeChange = 0;
    double energyChange = 0;
};

// y = intercept + slope × days after the first run.
struct TrendLine {
    double intercept = 0;
    double slope = 0;  // per day
    double at(double days) const { return intercept + slope * days; }
};

struct Trend {
    QString pattern;
    std::vector<TrendPoint> points;  // oldest first
    // None with fewer than two runs, or all at one instant.
    std::optional<TrendLine> chargeFit;
    std::optional<TrendLine> energyFit;
    double days(const TrendPoint& p) const;
    // The fitted line's change over the runs' span, in per cent of its value at the first run.
    std::optional<double> fittedChange(const std::optional<TrendLine>& fit) const;
};

// The runs of `runs` whose name matches `pattern` (run::nameMatches).
Trend runTrend(const std::vector<run::ListedRun>& runs, const QString& pattern);

// Least squares through (x, y): none for fewer than two points or a single x.
std::optional<TrendLine> fitLine(const std::vector<double>& x, const std::vector<double>& y);

}  // namespace quvo::history
