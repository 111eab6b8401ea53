/*
 * Keeps times as 32-bit offsets from a base until one does not fit, then moves the whole column to
 * 64-bit times and stays there until it is released. Exactly one of the two vectors holds the
 * records, and the wide flag says which.
 */
#include "history/data/time_column.hpp"

namespace quvo::history {

void TimeColumn::widen() {
    // Takes over the reserved room too, so a column reserved ahead does not reallocate while it is
    // filled.
    wideTimes_.reserve(offsets_.capacity());
    for (const std::uint32_t offset : offsets_) {
        wideTimes_.push_back(base_ + static_cast<std::int64_t>(offset));
    }
    offsets_ = {};
    wide_ = true;
}

void TimeColumn::push_back(std::int64_t ms) {
    if (!wide_ && offsets_.empty()) {
        // The first time lands in the middle of the range, at offset 2147483648, so later ones may
        // go either way.
        base_ = baseAround(ms);
    }
    if (!wide_ && !fits(ms)) {
        widen();
    }
    if (wide_) {
        wideTimes_.push_back(ms);
    } else {
        offsets_.push_back(static_cast<std::uint32_t>(ms - base_));
    }
}

void TimeColumn::set(std::size_t i, std::int64_t ms) {
    if (!wide_ && !fits(ms)) {
        widen();
    }
    if (wide_) {
        wideTimes_[i] = ms;
    } else {
        offsets_[i] = static_cast<std::uint32_t>(ms - base_);
    }
}

void TimeColumn::resize(std::size_t n) {
    if (wide_) {
        wideTimes_.resize(n);
    } else {
        offsets_.resize(n);
    }
}

void TimeColumn::reserve(std::size_t n) {
    if (wide_) {
        wideTimes_.reserve(n);
    } else {
        offsets_.reserve(n);
    }
}

void TimeColumn::release() {
    offsets_ = {};
    wideTimes_ = {};
    wide_ = false;
}

std::size_t TimeColumn::bytes() const {
    return offsets_.capacity() * sizeof(std::uint32_t) +
           wideTimes_.capacity() * sizeof(std::int64_t);
}

// The offsets are left unset by the resize, so each must be written before it is read; the pointer
// holds only until the vector reallocates or is released.
std::uint32_t* TimeColumn::fillNarrow(std::size_t n, std::int64_t base) {
    release();
    base_ = base;
    offsets_.resize(n);
    return offsets_.data();
}

// Halves [lo, hi), which needs times in ascending order from `from` on; gives size() when all of
// them are earlier.
std::size_t TimeColumn::lowerBound(std::size_t from, double ms) const {
    std::size_t lo = from;
    std::size_t hi = size();
    while (lo < hi) {
        const std::size_t middle = lo + (hi - lo) / 2;
        if (static_cast<double>((*this)[middle]) < ms) {
            lo = middle + 1;
        } else {
            hi = middle;
        }
    }
    return lo;
}

}  // namespace quvo::history
