/*
 * Stores the decimals of a readout's records as runs that hold only their start, each lasting
 * until the next one begins. Pushing in index order keeps the starts ascending and neighbouring
 * runs different, and the binary search behind the lookups relies on that order.
 */
#include "history/data/value_digits.hpp"

#include <algorithm>

namespace quvo::history {

void DecimalRuns::push(std::size_t index, std::uint8_t decimals) {
    if (!runs_.empty() && runs_.back().decimals == decimals) {
        return;
    }
    // A second push for the index that opened the last run replaces its decimals, so no two runs
    // share a start.
    if (!runs_.empty() && runs_.back().first == index) {
        runs_.back().decimals = decimals;
        // Merged with the run before, if that one has the same decimals now.
        if (runs_.size() > 1 && runs_[runs_.size() - 2].decimals == decimals) {
            runs_.pop_back();
        }
        return;
    }
    runs_.push_back({static_cast<std::uint32_t>(index), decimals});
}

void DecimalRuns::truncate(std::size_t size) {
    // A run that starts before `size` stays as it is, since its end is never stored.
    while (!runs_.empty() && runs_.back().first >= size) {
        runs_.pop_back();
    }
}

std::size_t DecimalRuns::runAt(std::size_t index) const {
    const auto after = std::upper_bound(
        runs_.begin(), runs_.end(), index,
        [](std::size_t i, const Run& run) { return i < static_cast<std::size_t>(run.first); });
    return static_cast<std::size_t>(after - runs_.begin());  // one past the run holding `index`
}

std::uint8_t DecimalRuns::at(std::size_t index) const {
    const std::size_t after = runAt(index);
    return after == 0 ? kShortestDigits : runs_[after - 1].decimals;
}

int DecimalRuns::most(std::size_t first, std::size_t last) const {
    int result = -1;
    if (first >= last) {
        return result;
    }
    // The clamp to 1 keeps the subtraction from wrapping when `first` lies before every run. With
    // runs starting at 0 and 10, first = 10 gives 2 - 1, the second run.
    for (std::size_t k = std::max<std::size_t>(runAt(first), 1) - 1;
         k < runs_.size() && runs_[k].first < last; ++k) {
        if (runs_[k].decimals != kShortestDigits) {
            result = std::max(result, static_cast<int>(runs_[k].decimals));
        }
    }
    return result;
}

DecimalRuns::Cursor::Cursor(const DecimalRuns& runs, std::size_t first)
    : runs_(runs), run_(runs.runAt(first)) {}

std::uint8_t DecimalRuns::Cursor::at(std::size_t index) {
    const auto& runs = runs_.runs_;
    // Moves forward only, so indexes must not decrease between calls.
    while (run_ < runs.size() && runs[run_].first <= index) {
        ++run_;
    }
    return run_ == 0 ? kShortestDigits : runs[run_ - 1].decimals;
}

}  // namespace quvo::history
