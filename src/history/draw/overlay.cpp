/*
 * Turns recorded readings into curves that each start at zero on a shared horizontal axis of
 * elapsed time, charge or energy, so that they can be laid over one another. The two public
 * builders differ only in how they pick records, by source tag or by stretch of time. Both hand
 * them to seriesOf, which walks them twice: once for the curve's length, once to thin it to a
 * minimum and maximum per step. Position carries the running x and must see the records in order.
 */
#include "history/draw/overlay.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace quvo::history {

namespace {

constexpr double kHourMs = 3600000;

// x of each record of a file, from its first record on.
class Position {
  public:
    // Holds running state, so each pass over the records needs a new one, asked in ascending
    // order.
    Position(const Timeline& t, Across x) : t_(t), x_(x) {}
    double at(std::size_t i) {
        if (x_ == Across::Time) {
            if (!started_) {
                start_ = t_.ms(i);
                started_ = true;
            }
            return static_cast<double>(t_.ms(i) - start_) / kHourMs;
        }
        // The counter's rises are summed, with the first reading as zero. A fall counts as a
        // restart from zero, so the new reading is added whole: readings 10, 15, 3, 5 give 0, 5,
        // 8, 10. A missing reading leaves x where it was.
        const float v = t_.value(x_ == Across::Charge ? Channel::Charge : Channel::Energy, i);
        if (!std::isnan(v)) {
            if (!std::isnan(previous_)) {
                const double step = static_cast<double>(v) - previous_;
                added_ += step >= 0 ? step : static_cast<double>(v);
            }
            previous_ = v;
        }
        return added_;
    }

  private:
    const Timeline& t_;
    Across x_;
    bool started_ = false;
    std::int64_t start_ = 0;
    float previous_ = std::numeric_limits<float>::quiet_NaN();
    double added_ = 0;
};

}  // namespace

QString acrossName(Across x) {
    switch (x) {
        case Across::Charge:
            return QCoreApplication::translate("Overlay", "Charge (mAh)");
        case Across::Energy:
            return QCoreApplication::translate("Overlay", "Energy (mWh)");
        case Across::Time:
            break;
    }
    return QCoreApplication::translate("Overlay", "Time from the start (h)");
}

QRgb seriesColour(std::size_t k) {
    // The colours carry no alpha, which QColor's QRgb constructor ignores. The eleventh curve gets
    // the first colour again.
    static constexpr std::array<QRgb, 10> kColours = {0x1f5fbf, 0xd62728, 0x2a9d3a, 0x8e44ad,
                                                      0xb8620b, 0xc2378f, 0x6b7d12, 0x17a2b8,
                                                      0x555555, 0xe6a800};
    return kColours[k % kColours.size()];
}

namespace {

// The curve of the records [first, last) that `ours` takes, or none when it takes none.
template <typename Ours>
std::optional<OverlaySeries> seriesOf(const Timeline& timeline, std::size_t first, std::size_t last,
                                      const Ours& ours, Channel y, Across x, int steps) {
    steps = std::max(steps, 1);
    // How far the curve reaches, then its points step by step.
    double end = 0;
    bool any = false;
    {
        Position position(timeline, x);
        for (std::size_t i = first; i < last; ++i) {
            if (ours(i)) {
                end = position.at(i);
                any = true;
            }
        }
    }
    if (!any) {
        return std::nullopt;
    }
    OverlaySeries series;
    series.xEnd = end;
    // A curve that never leaves x = 0 gets width 1, which avoids dividing by zero and puts its
    // readings in one point.
    const double width = end > 0 ? end / steps : 1;
    Position position(timeline, x);
    for (std::size_t i = first; i < last; ++i) {
        if (!ours(i)) {
            continue;
        }
        // Asked before the check for a missing y, so that the counter's rise at such a record
        // still counts.
        const double at = position.at(i);
        const float v = timeline.value(y, i);
        if (std::isnan(v)) {
            continue;
        }
        // With end 2 and 4 steps the width is 0.5: records at 0 and 0.2 share a point, 0.5 opens
        // the next, and the one at 2 opens a fifth. A point keeps the x of its first reading.
        const double step = std::floor(at / width);
        if (series.points.empty() || std::floor(series.points.back().x / width) != step) {
            series.points.push_back({at, v, v});
        } else {
            OverlayPoint& p = series.points.back();
            p.min = std::min(p.min, v);
            p.max = std::max(p.max, v);
        }
        series.y.min = series.y.empty() ? v : std::min(series.y.min, v);
        series.y.max = std::isnan(series.y.max) ? v : std::max(series.y.max, v);
    }
    return series;
}

}  // namespace

std::vector<OverlaySeries> overlaySeries(const Timeline& timeline, const QStringList& names,
                                         Channel y, Across x, int steps) {
    std::vector<OverlaySeries> result;
    for (qsizetype file = 0; file < names.size(); ++file) {
        // Each file owns two neighbouring source tags: the second name takes 2 and 3.
        const auto tag = static_cast<std::uint8_t>(2 * file);
        const auto ours = [&](std::size_t i) {
            return timeline.source(i) == tag || timeline.source(i) == tag + 1;
        };
        if (auto series = seriesOf(timeline, 0, timeline.size(), ours, y, x, steps)) {
            series->name = names[file];
            // Counted by curves made, so a name without records uses up no colour.
            series->colour = seriesColour(result.size());
            result.push_back(std::move(*series));
        }
    }
    return result;
}

std::vector<OverlaySeries> overlayStretches(const Timeline& timeline,
                                            const std::vector<OverlayStretch>& stretches, Channel y,
                                            Across x, int steps) {
    std::vector<OverlaySeries> result;
    const auto all = [](std::size_t) { return true; };
    for (const OverlayStretch& stretch : stretches) {
        // The records its figures count, those of its first and last seconds whole.
        const auto [first, last] = recordsOfSeconds(timeline, static_cast<double>(stretch.startMs),
                                                    static_cast<double>(stretch.endMs));
        // A stretch without records is left out, so results can't be matched to stretches by
        // index.
        if (auto series = seriesOf(timeline, first, last, all, y, x, steps)) {
            series->name = stretch.name;
            series->colour = seriesColour(result.size());
            result.push_back(std::move(*series));
        }
    }
    return result;
}

}  // namespace quvo::history
