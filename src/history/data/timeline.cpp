#include "history/data/timeline.hpp"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "history/data/meter_gaps.hpp"

namespace quvo::history {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t secondOf(std::int64_t ms) {
    return floorDiv(ms, 1000);
}

// [lo, hi] widened to take `min` and `max`. Comparisons with not-a-number are false: an
// overload leaves no trace.
inline void widen(float& lo, float& hi, float min, float max) {
    if (min < lo) {
        lo = min;
    }
    if (max > hi) {
        hi = max;
    }
}

}  // namespace

// ---- MinMaxPyramid ----

void MinMaxPyramid::update(std::span<const float> values, std::size_t from) {
    std::size_t below = values.size();
    for (std::size_t level = 0; below > 1 || level == 0; ++level) {
        if (level == levels_.size()) {
            levels_.emplace_back();
        }
        Level& out = levels_[level];
        const std::size_t size = (below + kFanout - 1) / kFanout;
        out.min.resize(size);
        out.max.resize(size);
        const float* inMin = level == 0 ? values.data() : levels_[level - 1].min.data();
        const float* inMax = level == 0 ? values.data() : levels_[level - 1].max.data();
        for (std::size_t bucket = from / kFanout; bucket < size; ++bucket) {
            float lo = kInf;
            float hi = -kInf;
            const std::size_t end = std::min(below, (bucket + 1) * kFanout);
            for (std::size_t i = bucket * kFanout; i < end; ++i) {
                widen(lo, hi, inMin[i], inMax[i]);
            }
            out.min[bucket] = lo;
            out.max[bucket] = hi;
        }
        from /= kFanout;
        below = size;
    }
    // Fewer values than before (a file read anew): levels above the top are stale.
    std::size_t used = 1;
    for (std::size_t n = values.size(); n > kFanout; n = (n + kFanout - 1) / kFanout) {
        ++used;
    }
    levels_.resize(std::min(levels_.size(), used));
}

Range MinMaxPyramid::range(std::span<const float> values, std::size_t first,
                           std::size_t last) const {
    float lo = kInf;
    float hi = -kInf;
    const float* inMin = values.data();
    const float* inMax = values.data();
    const auto take = [&](std::size_t i) { widen(lo, hi, inMin[i], inMax[i]); };
    last = std::min(last, values.size());
    std::size_t level = 0;
    while (first < last) {
        if (level == levels_.size()) {
            while (first < last) {
                take(first++);
            }
            break;
        }
        // The ends up to the next bucket boundary at this level, then whole buckets above.
        while (first < last && first % kFanout != 0) {
            take(first++);
        }
        while (first < last && last % kFanout != 0) {
            take(--last);
        }
        first /= kFanout;
        last /= kFanout;
        inMin = levels_[level].min.data();
        inMax = levels_[level].max.data();
        ++level;
    }
    if (lo > hi) {
        return {};
    }
    return {lo, hi};
}

std::size_t MinMaxPyramid::bytes() const {
    std::size_t total = 0;
    for (const Level& level : levels_) {
        total += (level.min.capacity() + level.max.capacity()) * sizeof(float);
    }
    return total;
}

// ---- Timeline ----

void Timeline::clear() {
    ms_.release();
    source_.clear();
    meter_ = {};
    offset_ = {};
    for (auto& column : values_) {
        column.clear();
    }
    for (auto& runs : decimals_) {
        runs.clear();
    }
    for (std::size_t c = 0; c < values_.size(); ++c) {
        pyramids_[c].update(values_[c], 0);
    }
}

void Timeline::setSource(int source, std::vector<Reading> readings) {
    const auto tag = static_cast<std::uint8_t>(source);
    // When the file's records are the end of the time line (a journal's newest records are) and
    // the new ones follow the rest, only the end changes.
    std::size_t keep = size();
    while (keep > 0 && source_[keep - 1] == tag) {
        --keep;
    }
    const auto bySecond = [](const Reading& a, const Reading& b) { return a.second < b.second; };
    if (std::find(source_.begin(), source_.begin() + static_cast<std::ptrdiff_t>(keep), tag) ==
            source_.begin() + static_cast<std::ptrdiff_t>(keep) &&
        std::is_sorted(readings.begin(), readings.end(), bySecond) &&
        (keep == 0 || readings.empty() || readings.front().second >= secondOf(ms_[keep - 1]))) {
        truncate(keep);
        if (keep == 0) {
            // A file read into an empty time line: columns of just its size.
            ms_.reserve(readings.size());
            source_.reserve(readings.size());
            for (auto& column : values_) {
                column.reserve(readings.size());
            }
        }
        for (const Reading& r : readings) {
            push(r, tag);
        }
        finish(keep);
        return;
    }
    // The new records, then those of the other files: one copy of the records at most.
    std::vector<Reading> all = std::move(readings);
    std::vector<std::uint8_t> sources(all.size(), static_cast<std::uint8_t>(source));
    for (std::size_t i = 0; i < size(); ++i) {
        if (source_[i] == source) {
            continue;
        }
        all.push_back(readingAt(i));
        sources.push_back(source_[i]);
    }
    rebuild(std::move(all), std::move(sources));
}

void Timeline::appendToSource(int source, const std::vector<Reading>& readings) {
    if (readings.empty()) {
        return;
    }
    if (!empty() && readings.front().second < secondOf(ms_.back())) {
        // Older than what is there: merge them in, keeping the records already there.
        std::vector<Reading> all;
        std::vector<std::uint8_t> sources;
        for (std::size_t i = 0; i < size(); ++i) {
            all.push_back(readingAt(i));
            sources.push_back(source_[i]);
        }
        all.insert(all.end(), readings.begin(), readings.end());
        sources.insert(sources.end(), readings.size(), static_cast<std::uint8_t>(source));
        rebuild(std::move(all), std::move(sources));
        return;
    }
    const std::size_t from = size();
    for (const Reading& r : readings) {
        push(r, static_cast<std::uint8_t>(source));
    }
    finish(from);
}

Reading Timeline::readingAt(std::size_t i) const {
    Reading r;
    r.second = secondOf(ms_[i]);
    for (std::size_t c = 0; c < values_.size(); ++c) {
        r.values[c] = values_[c][i];
        r.decimals[c] = decimals_[c].at(i);
    }
    return r;
}

void Timeline::push(const Reading& r, std::uint8_t source) {
    const std::size_t at = ms_.size();
    ms_.push_back(r.second * 1000);
    source_.push_back(source);
    for (std::size_t c = 0; c < values_.size(); ++c) {
        values_[c].push_back(r.values[c]);
        // An overload has no digits: the run goes on through it.
        if (!std::isnan(r.values[c])) {
            decimals_[c].push(at, r.decimals[c]);
        }
    }
}

void Timeline::truncate(std::size_t size) {
    ms_.resize(size);
    source_.resize(size);
    meter_.resize(std::min(size, meter_.size()));
    offset_.resize(std::min(size, offset_.size()));
    for (auto& column : values_) {
        column.resize(size);
    }
    for (auto& runs : decimals_) {
        runs.truncate(size);
    }
}

void Timeline::rebuild(std::vector<Reading> readings, std::vector<std::uint8_t> sources) {
    // Order by second; records of one second keep their order (the order they were written).
    std::vector<std::uint32_t> order(readings.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<std::uint32_t>(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return readings[a].second < readings[b].second;
    });
    // Fresh columns of the right size (the old ones' memory goes first).
    ms_.release();
    source_ = {};
    meter_ = {};
    offset_ = {};
    ms_.reserve(readings.size());
    source_.reserve(readings.size());
    for (auto& column : values_) {
        column = {};
        column.reserve(readings.size());
    }
    for (auto& runs : decimals_) {
        runs.clear();
    }
    for (const std::uint32_t i : order) {
        push(readings[i], sources[i]);
    }
    finish(0);
}

Timeline::Fill Timeline::startFill(std::size_t size, std::int64_t base) {
    clear();
    Fill fill;
    fill.ms = ms_.fillNarrow(size, base);
    source_ = FillVector<std::uint8_t>(size);
    fill.source = source_.data();
    for (std::size_t c = 0; c < values_.size(); ++c) {
        values_[c] = FillVector<float>(size);
        fill.values[c] = values_[c].data();
    }
    return fill;
}

void Timeline::finishFill(std::size_t used, std::array<DecimalRuns, kChannelCount> decimals) {
    decimals_ = std::move(decimals);
    // The room of lines that were no records stays at the end: a few lines a file, where giving
    // it back would copy every column once.
    truncate(used);
    bool ordered = true;
    for (std::size_t i = 1; i < size() && ordered; ++i) {
        ordered = ms_[i - 1] <= ms_[i];
    }
    if (!ordered) {
        // A clock set back while recording, or days that overlap: ordered by second, those of
        // one second keeping their order.
        std::vector<Reading> all;
        all.reserve(size());
        for (std::size_t i = 0; i < size(); ++i) {
            all.push_back(readingAt(i));
        }
        std::vector<std::uint8_t> sources(source_.begin(), source_.end());
        rebuild(std::move(all), std::move(sources));
        return;
    }
    finish(0, true);
}

void Timeline::finish(std::size_t from, bool threads) {
    from = std::min(from, size());
    // Back to the start of the second that `from` (or the record before it, when records were
    // taken off the end) is in: its records are spread anew.
    if (from > 0) {
        const std::int64_t firstSecond = secondOf(ms_[std::min(from, size() - 1)]);
        while (from > 0 && secondOf(ms_[from - 1]) == firstSecond) {
            --from;
        }
    }
    meter_.resize(size());
    offset_.resize(size());
    for (std::size_t run = from; run < size();) {
        const std::int64_t second = secondOf(ms_[run]);
        std::size_t end = run + 1;
        while (end < size() && secondOf(ms_[end]) == second) {
            ++end;
        }
        placeSecond(run, end, second);
        run = end;
    }
    if (threads) {
        std::vector<std::thread> builders;
        for (std::size_t c = 0; c < values_.size(); ++c) {
            builders.emplace_back([this, c, from] { pyramids_[c].update(values_[c], from); });
        }
        for (std::thread& builder : builders) {
            builder.join();
        }
    } else {
        for (std::size_t c = 0; c < values_.size(); ++c) {
            pyramids_[c].update(values_[c], from);
        }
    }
    updateBreakGap();
}

void Timeline::placeSecond(std::size_t run, std::size_t end, std::int64_t second) {
    const auto n = static_cast<std::int64_t>(end - run);
    // The marks of the file whose records these are, and how many of its records came before.
    int file = -1;
    std::span<const RecordMark> marks;
    std::size_t taken = 0;
    std::int64_t previous = second * 1000;
    for (std::size_t i = run; i < end; ++i) {
        if (marks_ && source_[i] / 2 != file) {
            file = source_[i] / 2;
            marks = marks_(file, second);
            taken = 0;
            for (std::size_t j = run; j < i; ++j) {
                taken += source_[j] / 2 == file ? 1 : 0;
            }
        }
        std::int64_t ms = second * 1000 + static_cast<std::int64_t>(i - run) * 1000 / n;
        bool away = false;
        if (taken < marks.size()) {
            const RecordMark& mark = marks[taken];
            ms = mark.wallMs;
            meter_[i] = mark.present ? kPresent : kAway;
            away = !mark.present;
        } else {
            meter_[i] = kUntimed;
        }
        ++taken;
        // Within its second and after the record before, whatever a mark says: the time line
        // stays ordered.
        ms = std::clamp(ms, previous, second * 1000 + 999);
        previous = ms;
        ms_.set(i, ms);
        if (meter_[i] == kUntimed) {
            offset_[i] = 0;
            away = away_ && away_(ms);
        } else {
            offset_[i] = static_cast<std::int32_t>(ms - marks[taken - 1].utcMs);
        }
        if (away) {
            for (const Channel c : kMeasuredChannels) {
                values_[index(c)][i] = std::numeric_limits<float>::quiet_NaN();
            }
        }
    }
}

void Timeline::updateBreakGap() {
    // The median interval of a thousand evenly spread pairs of neighbours.
    std::vector<std::int64_t> gaps;
    if (size() >= 2) {
        const std::size_t samples = std::min<std::size_t>(1001, size() - 1);
        gaps.reserve(samples);
        for (std::size_t k = 0; k < samples; ++k) {
            const std::size_t i = k * (size() - 1) / samples;
            gaps.push_back(ms_[i + 1] - ms_[i]);
        }
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        breakGapMs_ = std::max<std::int64_t>(2000, 10 * gaps[gaps.size() / 2]);
    } else {
        breakGapMs_ = 2000;
    }
}

std::size_t Timeline::lowerBound(double ms) const {
    return ms_.lowerBound(0, ms);
}

std::size_t Timeline::nearest(double ms) const {
    if (empty()) {
        return 0;
    }
    const std::size_t after = lowerBound(ms);
    if (after == 0) {
        return 0;
    }
    if (after == size()) {
        return size() - 1;
    }
    return ms - static_cast<double>(ms_[after - 1]) <= static_cast<double>(ms_[after]) - ms
               ? after - 1
               : after;
}

Range Timeline::range(Channel c, std::size_t first, std::size_t last) const {
    return pyramids_[index(c)].range(values_[index(c)], first, last);
}

std::vector<std::size_t> Timeline::columnBounds(double t0, double t1, int columns) const {
    std::vector<std::size_t> bounds(static_cast<std::size_t>(std::max(columns, 0)) + 1);
    const double step = (t1 - t0) / std::max(columns, 1);
    std::size_t from = 0;
    for (std::size_t k = 0; k < bounds.size(); ++k) {
        const double t = t0 + step * static_cast<double>(k);
        // Bounds only grow: each search starts where the last one ended.
        from = ms_.lowerBound(from, t);
        bounds[k] = from;
    }
    return bounds;
}

Stats Timeline::stats(std::size_t first, std::size_t last) const {
    Stats s;
    last = std::min(last, size());
    if (first >= last) {
        return s;
    }
    s.count = last - first;
    s.firstMs = ms_[first];
    s.lastMs = ms_[last - 1];
    for (std::size_t c = 0; c < values_.size(); ++c) {
        s.range[c] = pyramids_[c].range(values_[c], first, last);
        s.decimals[c] = decimals_[c].most(first, last);
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = first; i < last; ++i) {
            if (!std::isnan(values_[c][i])) {
                sum += values_[c][i];
                ++n;
            }
        }
        s.mean[c] = n > 0 ? sum / static_cast<double>(n) : std::nan("");
    }
    // The counters only go up while the clock runs; a drop is the counter set back to zero, after
    // which its value is what was added since.
    const auto added = [&](Channel c) {
        const auto& v = values_[index(c)];
        double total = 0;
        float previous = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = first; i < last; ++i) {
            if (std::isnan(v[i])) {
                continue;
            }
            if (!std::isnan(previous)) {
                const double step = static_cast<double>(v[i]) - previous;
                total += step >= 0 ? step : static_cast<double>(v[i]);
            }
            previous = v[i];
        }
        return total;
    };
    s.energyAdded = added(Channel::Energy);
    s.chargeAdded = added(Channel::Charge);
    return s;
}

std::size_t Timeline::bytes() const {
    std::size_t total = ms_.bytes() + source_.capacity() + meter_.capacity() +
                        offset_.capacity() * sizeof(std::int32_t);
    for (std::size_t c = 0; c < values_.size(); ++c) {
        total +=
            values_[c].capacity() * sizeof(float) + pyramids_[c].bytes() + decimals_[c].bytes();
    }
    return total;
}

std::pair<std::size_t, std::size_t> recordsOfSeconds(const Timeline& timeline, double t0,
                                                     double t1) {
    return {timeline.lowerBound(std::floor(t0 / 1000) * 1000),
            timeline.lowerBound(std::floor(t1 / 1000) * 1000 + 1000)};
}

}  // namespace quvo::history
