/*
 * Turns a list of test runs into a trend: runs whose names match a pattern become points ordered
 * by start, each given its change from the first, and a straight line is fitted to charge and to
 * energy. Order matters here: days count from the front point, so the points are sorted before any
 * x is computed, and both fits share those x values.
 */
#include "history/data/run_trend.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quvo::history {

namespace {

constexpr double kDayMs = 86400000;

// With a first value of 2000, 1900 gives (1900 - 2000) / 2000 * 100 = -5.
double changeFrom(double first, double x) {
    return first != 0 ? (x - first) / first * 100 : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::optional<TrendLine> fitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return std::nullopt;
    }
    // About the means: the sums of squares of dates in days stay small and exact enough.
    double mx = 0;
    double my = 0;
    for (std::size_t k = 0; k < n; ++k) {
        mx += x[k];
        my += y[k];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0;
    double sxy = 0;
    for (std::size_t k = 0; k < n; ++k) {
        sxx += (x[k] - mx) * (x[k] - mx);
        sxy += (x[k] - mx) * (y[k] - my);
    }
    // Written as a negated test so that a sum that is not a number also ends here, before the
    // division.
    if (!(sxx > 0)) {
        return std::nullopt;
    }
    const double slope = sxy / sxx;
    return TrendLine{my - slope * mx, slope};
}

double Trend::days(const TrendPoint& p) const {
    return points.empty()
               ? 0
               : static_cast<double>(p.startedMsecs - points.front().startedMsecs) / kDayMs;
}

// Measured against the line's own value at day 0, not the first run's reading: intercept 2000 and
// slope -0.5 over 100 days give 1950, so -2.5.
std::optional<double> Trend::fittedChange(const std::optional<TrendLine>& fit) const {
    if (!fit || points.empty() || fit->at(0) == 0) {
        return std::nullopt;
    }
    return (fit->at(days(points.back())) - fit->at(0)) / fit->at(0) * 100;
}

Trend runTrend(const std::vector<run::ListedRun>& runs, const QString& pattern) {
    Trend trend;
    trend.pattern = pattern;
    for (const run::ListedRun& r : runs) {
        if (run::nameMatches(pattern, r.result.name)) {
            trend.points.push_back({r.path, r.result.name, r.result.figures.startedMsecs,
                                    r.result.figures.charge, r.result.figures.energy, 0, 0});
        }
    }
    // Runs that started at the same millisecond keep the order of the list, so which one is the
    // reference stays predictable.
    std::stable_sort(
        trend.points.begin(), trend.points.end(),
        [](const TrendPoint& a, const TrendPoint& b) { return a.startedMsecs < b.startedMsecs; });
    if (trend.points.empty()) {
        return trend;
    }
    const TrendPoint first = trend.points.front();
    std::vector<double> x;
    std::vector<double> charge;
    std::vector<double> energy;
    for (TrendPoint& p : trend.points) {
        p.chargeChange = changeFrom(first.charge, p.charge);
        p.energyChange = changeFrom(first.energy, p.energy);
        x.push_back(trend.days(p));
        charge.push_back(p.charge);
        energy.push_back(p.energy);
    }
    trend.chargeFit = fitLine(x, charge);
    trend.energyFit = fitLine(x, energy);
    return trend;
}

}  // namespace quvo::history
