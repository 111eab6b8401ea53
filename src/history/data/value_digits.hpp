#pragma once
// The decimals each readout had in the day's file, kept beside the time line's values so that a
// value is shown and exported as the file wrote it ("50.500" stays "50.500", not "50.5"). The
// window writes a readout with decimals that change only as its value crosses a band (an energy
// counter past 10, 100, 1000 mWh), so they are held as runs: a few per readout per day.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quvo::history {

// A value written in exponent notation (not by the window): shown as the shortest text that reads
// back as the same number.
inline constexpr std::uint8_t kShortestDigits = 0xFF;

class DecimalRuns {
  public:
    // Record `index` (one past the last so far, or later) has `decimals`.
    void push(std::size_t index, std::uint8_t decimals);
    // Keeps records [0, size).
    void truncate(std::size_t size);
    void clear() { runs_.clear(); }
    // Decimals of record `index`; kShortestDigits before the first run.
    std::uint8_t at(std::size_t index) const;
    // The most decimals among records [first, last), kShortestDigits-free; -1 when none is known.
    int most(std::size_t first, std::size_t last) const;
    std::size_t bytes() const { return runs_.capacity() * sizeof(Run); }

    // Walks records in order without a search per record.
    class Cursor {
      public:
        Cursor(const DecimalRuns& runs, std::size_t first);
        std::uint8_t at(std::size_t index);

      private:
        const DecimalRuns& runs_;
        std::size_t run_ = 0;
    };

  private:
    struct Run {
        std::uint32_t first;  // first record of the run
        std::uint8_t decimals;
    };
    std::size_t runAt(std::size_t index) const;
    std::vector<Run> runs_;
};

}  // namespace quvo::history
