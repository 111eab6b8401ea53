#pragma once
// Two cursors on the time line, each on a record: what changed from the first to the second. The
// time between them, each readout's difference and its slope, and the energy and charge added in
// between (by the counters, as a selection's summary adds them).

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "history/data/timeline.hpp"

namespace quvo::history {

struct CursorDifference {
    std::int64_t ms = 0;  // from the first cursor's record to the second's; negative if earlier
    std::array<double, kChannelCount> change{};  // not a number where either value is
    // Decimals to write each change with: the more precise of the two values'.
    std::array<int, kChannelCount> decimals{};
    double energyAdded = 0;  // mWh, whichever cursor comes first
    double chargeAdded = 0;  // mAh
    // Slopes per minute where the cursors are less than an hour apart, else per hour.
    bool perHour = false;
    double slope(Channel c) const;
    // |ΔV/ΔI| in ohms: a cell's internal resistance from a load step (its voltage sags as the
    // current rises, or rises with a charging current). None where either change is not a number
    // or the current moved by less than half a step of its last digit.
    std::optional<double> resistance() const;
};

// From record `a` to record `b` of a time line that holds both.
CursorDifference differenceBetween(const Timeline& timeline, std::size_t a, std::size_t b);

// "+0.0123", "-5.00", with the sign always written.
QString signedText(double value, int decimals);
// A slope as "+1.23 V/h": four significant digits.
QString slopeText(double value, const QString& unit, bool perHour);
// A resistance in ohms as "52.03 mΩ", "4.700 Ω", "1.200 kΩ": four significant digits.
QString resistanceText(double ohms);

}  // namespace quvo::history
