#pragma once
// The joined time line of one or more day's files: every record, oldest first, as columns of
// times and values, with a min/max pyramid per readout so that any stretch of it reduces to one
// minimum and maximum per pixel column in a few steps, whatever the zoom.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "history/data/day_file.hpp"
#include "history/data/time_column.hpp"
#include "history/data/value_digits.hpp"

namespace quvo::history {

struct Range {
    float min = std::numeric_limits<float>::quiet_NaN();
    float max = std::numeric_limits<float>::quiet_NaN();
    bool empty() const { return !(min <= max); }
};

// Minimum and maximum over stretches of one column of values, not-a-number left out. Each level
// holds the min and max of kFanout entries of the level below; level 0 is the values themselves.
class MinMaxPyramid {
  public:
    // Wide enough that the levels above the values cost under two bytes a record for all seven
    // readouts together.
    static constexpr std::size_t kFanout = 32;

    // Recomputes every bucket that covers values from `from` on (after the values changed there).
    void update(std::span<const float> values, std::size_t from);
    // Over values[first, last).
    Range range(std::span<const float> values, std::size_t first, std::size_t last) const;
    std::size_t bytes() const;

  private:
    struct Level {
        std::vector<float> min;
        std::vector<float> max;
    };
    std::vector<Level> levels_;  // levels_[0] groups kFanout values
};

// Records of one stretch of time, for a chosen range: how much the energy and charge counters
// went up, and each readout's min, mean and max.
struct Stats {
    std::size_t count = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::array<Range, kChannelCount> range{};
    std::array<double, kChannelCount> mean{};
    // The most decimals the file wrote each readout with in the stretch (-1 when not known).
    std::array<int, kChannelCount> decimals{};
    double energyAdded = 0;  // mWh
    double chargeAdded = 0;  // mAh
};

// A record's line of the day's times file: the instant it was taken and whether the meter was
// there, for the record at wall clock second `second` (the day's file's second).
struct RecordMark {
    std::int64_t second = 0;
    std::int64_t utcMs = 0;
    std::int64_t wallMs = 0;  // the instant on the day's wall clock
    bool present = true;
};
// The marks of file `file`'s records in wall clock second `second`, in the order taken.
using MarksOf = std::function<std::span<const RecordMark>(int file, std::int64_t second)>;

class Timeline {
  public:
    // Records of file `source` (a small number, one per file) replace those it had before. When
    // they were the newest records and the new ones are too, this costs only the new ones.
    void setSource(int source, std::vector<Reading> readings);
    // Newer records of file `source`. Records at or after the end go on the end; others are
    // merged in, which costs as much as setSource.
    void appendToSource(int source, const std::vector<Reading>& readings);
    void clear();
    // Records whose time this says is without the meter keep only their energy and charge: their
    // measured values are not-a-number from the moment they come in, so no curve, extreme, mean
    // or export counts them.
    void setAwayTest(std::function<bool(std::int64_t ms)> away) { away_ = std::move(away); }
    // Where a file has times lines, its k-th record of a second takes the k-th mark of that
    // second: the record sits at its own millisecond and the mark, not the away test, says
    // whether the meter was there. Records without a mark are spread over their second.
    void setMarks(MarksOf marks) { marks_ = std::move(marks); }
    // Places the records from wall clock second `second` on anew, after marks of theirs came.
    void placeFrom(std::int64_t second) { finish(lowerBound(static_cast<double>(second) * 1000)); }

    std::size_t size() const { return ms_.size(); }
    bool empty() const { return ms_.empty(); }
    // Milliseconds since 1970 on the file's wall clock. Records that share a second of the file's
    // time text are spread evenly over that second, in the order they were written.
    std::int64_t ms(std::size_t i) const { return ms_[i]; }
    float value(Channel c, std::size_t i) const { return values_[index(c)][i]; }
    // The tag of the file record i came from (Recording: 2k for file k, 2k + 1 for its journal).
    std::uint8_t source(std::size_t i) const { return source_[i]; }
    // The decimals the file wrote record i's readout with (kShortestDigits when not known).
    std::uint8_t decimals(Channel c, std::size_t i) const { return decimals_[index(c)].at(i); }
    const DecimalRuns& decimalRuns(Channel c) const { return decimals_[index(c)]; }
    // Record i had a times line; then its instant (ms since 1970 UTC) and the meter's presence.
    bool timed(std::size_t i) const { return meter_[i] != kUntimed; }
    std::int64_t utcMs(std::size_t i) const { return ms_[i] - offset_[i]; }
    bool present(std::size_t i) const { return meter_[i] == kPresent; }
    std::int64_t firstMs() const { return ms_.front(); }
    std::int64_t lastMs() const { return ms_.back(); }

    // First record at or after `ms`.
    std::size_t lowerBound(double ms) const;
    // The record closest in time to `ms`; size() when empty.
    std::size_t nearest(double ms) const;
    Range range(Channel c, std::size_t first, std::size_t last) const;
    // A pause in the recording longer than this is drawn as a break in the curves: ten of the
    // usual intervals between records, and at least two seconds.
    std::int64_t breakGapMs() const { return breakGapMs_; }

    // Index boundaries of `columns` equal stretches of time from t0 to t1: column k holds the
    // records [bounds[k], bounds[k + 1]).
    std::vector<std::size_t> columnBounds(double t0, double t1, int columns) const;

    Stats stats(std::size_t first, std::size_t last) const;

    // Filling in place, for a reader that parses its files in parts on several threads: room for
    // `size` records, whose times (the record's second × 1000, as offsets from `base`), sources and
    // values the filler writes; then finishFill once the first `used` of them hold the records,
    // oldest first, with each readout's decimals as runs over them.
    struct Fill {
        std::uint32_t* ms = nullptr;
        std::uint8_t* source = nullptr;
        std::array<float*, kChannelCount> values{};
    };
    Fill startFill(std::size_t size, std::int64_t base);
    void finishFill(std::size_t used, std::array<DecimalRuns, kChannelCount> decimals);
    // Memory held by the time line, in bytes.
    std::size_t bytes() const;

  private:
    static std::size_t index(Channel c) { return static_cast<std::size_t>(c); }
    static constexpr std::uint8_t kUntimed = 0;
    static constexpr std::uint8_t kPresent = 1;
    static constexpr std::uint8_t kAway = 2;
    // Places records [run, end) of one second; true for a record without the meter.
    void placeSecond(std::size_t run, std::size_t end, std::int64_t second);
    void rebuild(std::vector<Reading> readings, std::vector<std::uint8_t> sources);
    // Record i as it was read (its second, not its spread time), and one more at the end.
    Reading readingAt(std::size_t i) const;
    void push(const Reading& r, std::uint8_t source);
    // Keeps the first `size` records.
    void truncate(std::size_t size);
    // Turns the seconds of records [from, size) into spread milliseconds and updates the pyramids.
    // With `threads`, the readouts' pyramids are built side by side.
    void finish(std::size_t from, bool threads = false);
    void updateBreakGap();

    TimeColumn ms_;
    std::array<FillVector<float>, kChannelCount> values_;
    FillVector<std::uint8_t> source_;
    std::array<MinMaxPyramid, kChannelCount> pyramids_;
    std::array<DecimalRuns, kChannelCount> decimals_;
    std::int64_t breakGapMs_ = 2000;
    std::function<bool(std::int64_t)> away_;
    MarksOf marks_;
    // Per record: kUntimed, kPresent or kAway, and for a timed one its wall clock time less its
    // instant (the zone's offset), so that the instant costs four bytes, not eight.
    FillVector<std::uint8_t> meter_;
    FillVector<std::int32_t> offset_;
};

// Records [first, last) of the whole seconds from t0's to t1's: the day's file dates each record
// to its second (those of one second are spread over it), so a stretch known to the millisecond,
// as a test run's is, holds every record of its first and last seconds.
std::pair<std::size_t, std::size_t> recordsOfSeconds(const Timeline& timeline, double t0,
                                                     double t1);

}  // namespace quvo::history
