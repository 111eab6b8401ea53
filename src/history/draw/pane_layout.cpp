#include "history/draw/pane_layout.hpp"

#include <algorithm>
#include <cmath>

#include "run/run_result.hpp"

namespace quvo::history {

namespace {

constexpr double kNormalGap = 10;
constexpr double kTightGap = 4;
// Labels this many lines apart read comfortably; kTight lines apart they still read.
constexpr double kComfortable = 1.8;
constexpr double kTight = 1.3;

// The nice step at or above `atLeast` (1, 2, 2.5, 5 times a power of ten), and the one below a
// given one.
double niceStepAtLeast(double atLeast) {
    const double power = std::pow(10.0, std::floor(std::log10(atLeast)));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * power >= atLeast * (1 - 1e-12)) {
            return m * power;
        }
    }
    return 10 * power;
}

double niceStepBelow(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / power;
    if (m < 1.5) {
        return 0.5 * power;
    }
    if (m < 2.25) {
        return power;
    }
    if (m < 3.75) {
        return 2 * power;
    }
    return 2.5 * power;
}

// Decimals that write every multiple of `step` exactly.
int decimalsOf(double step) {
    for (int d = 0; d < 15; ++d) {
        const double scaled = step * std::pow(10.0, d);
        if (scaled >= 0.999 && std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) {
            return d;
        }
    }
    return 15;
}

QString label(double v, int decimals) {
    return QString::number(run::roundedAsPrinted(v, decimals), 'f', decimals);
}

std::vector<Tick> multiples(double step, double from, double to) {
    std::vector<Tick> ticks;
    const int decimals = decimalsOf(step);
    for (double k = std::ceil(from / step - 1e-9); k * step <= to + step * 1e-9; k += 1) {
        ticks.push_back({k * step, label(k * step, decimals)});
    }
    return ticks;
}

}  // namespace

double labelLineHeight(int pixels) {
    return std::ceil(pixels * 1.4);
}

double smallestPaneHeight(int labelPixels) {
    return 3.2 * labelLineHeight(labelPixels);
}

PaneLayout layoutPanes(int readouts, double height, int normalPixels) {
    PaneLayout layout;
    if (readouts <= 0) {
        return layout;
    }
    const auto fits = [&](int n, double gap, int pixels) {
        const double pane = (height - gap * (n - 1)) / n;
        return pane >= smallestPaneHeight(pixels) ? pane : -1.0;
    };
    const int largest = std::max(normalPixels, kSmallestLabelPixels);
    for (int pixels = largest; pixels >= kSmallestLabelPixels; --pixels) {
        for (const double gap : {kNormalGap, kTightGap}) {
            if (const double pane = fits(readouts, gap, pixels); pane > 0) {
                return {readouts, pixels, gap, pane};
            }
        }
    }
    // Fewer panes, each with its three labels.
    int n = readouts;
    while (n > 1 && fits(n, kTightGap, kSmallestLabelPixels) < 0) {
        --n;
    }
    return {n, kSmallestLabelPixels, kTightGap, (height - kTightGap * (n - 1)) / n};
}

std::vector<Tick> paneValueTicks(double lo, double hi, double pixels, double lineHeight) {
    if (!(hi > lo) || !(pixels > 0)) {
        return {};
    }
    const double span = hi - lo;
    const double perPixel = span / pixels;
    // Each label's line lies inside the pane.
    const double from = lo + lineHeight / 2 * perPixel;
    const double to = hi - lineHeight / 2 * perPixel;
    if (to > from) {
        double step = niceStepAtLeast(kComfortable * lineHeight * perPixel);
        std::vector<Tick> ticks = multiples(step, from, to);
        // Closer steps, down to a line apart, until there are three.
        while (ticks.size() < 3) {
            step = niceStepBelow(step);
            if (step / perPixel < lineHeight) {
                break;
            }
            ticks = multiples(step, from, to);
        }
        // Five or more a line apart crowd the axis: every other one, still three or more.
        if (ticks.size() >= 5 && step / perPixel < kTight * lineHeight) {
            std::vector<Tick> thinned;
            for (std::size_t k = 0; k < ticks.size(); k += 2) {
                thinned.push_back(ticks[k]);
            }
            ticks = std::move(thinned);
        }
        if (ticks.size() >= 3) {
            return ticks;
        }
    }
    // The bottom, the middle and the top, each rounded to the coarsest power of ten that keeps it
    // inside the pane and a line from the others: 100, 800, 1400 rather than 97, 775, 1454.
    const double mid = (from + to) / 2;
    const double quarter = std::max((to - from) / 4, span * 1e-12);
    for (double grain = std::pow(10.0, std::floor(std::log10(quarter)));; grain /= 10) {
        const int decimals = std::clamp(decimalsOf(grain), 0, 15);
        const double bottom = std::ceil(from / grain - 1e-9) * grain;
        const double middle = std::round(mid / grain) * grain;
        const double top = std::floor(to / grain + 1e-9) * grain;
        const double line = lineHeight * perPixel;
        if ((bottom <= middle - line && middle <= top - line && bottom >= from - grain * 1e-9 &&
             top <= to + grain * 1e-9) ||
            decimals >= 15) {
            return {{bottom, label(bottom, decimals)},
                    {middle, label(middle, decimals)},
                    {top, label(top, decimals)}};
        }
    }
}

std::pair<double, double> paneAxisRange(double lo, double hi) {
    if (hi - lo < 1e-9 * std::max(1.0, std::abs(hi))) {
        const double half = std::max(std::abs(hi) * 0.05, 0.001);
        lo -= half;
        hi += half;
    }
    const double margin = (hi - lo) * 0.06;
    return {lo - margin, hi + margin};
}

}  // namespace quvo::history
