/*
 * Scales each value of a reading to whole decimal digits and packs them into a frame with the code
 * bytes that tell a receiver where the decimal point goes. Voltage and current share one scaler,
 * whose step selects both the digits and the code byte; temperature has a single scale and a code
 * of its own. A value that is not finite goes out as 0.
 */
#include "frame_builder.hpp"

#include <algorithm>
#include <cmath>

namespace quvo::sim {

namespace {

constexpr long long kFieldMax = 99999;  // five digit bytes

// Writes `value` as `count` digit bytes, most significant first.
void putDigits(Frame& frame, std::size_t at, long long value, std::size_t count) {
    for (std::size_t i = count; i-- > 0;) {
        frame[at + i] = static_cast<std::uint8_t>(value % 10);
        value /= 10;
    }
}

struct Scaled {
    int step;  // 0: 4 decimals, 1: 3 decimals, 2: 2 decimals
    long long units;
};

// Five digits with 4, 3 or 2 decimals: the first that holds the rounded value.
Scaled scaleFiveDigits(double magnitude) {
    for (int step = 0; step < 2; ++step) {
        // Rounding comes before the range test: 9.99996 becomes 100000 units at 4 decimals, one
        // too many, so it moves on to 10000 units at 3.
        const long long units = std::llround(magnitude * std::pow(10.0, 4 - step));
        if (units <= kFieldMax) {
            return {step, units};
        }
    }
    return {2, std::clamp<long long>(std::llround(magnitude * 100), 0, kFieldMax)};
}

}  // namespace

Frame buildFrame(const Reading& reading) {
    Frame frame{};
    const double volts = std::isfinite(reading.volts) ? std::max(reading.volts, 0.0) : 0.0;
    const Scaled v = scaleFiveDigits(volts);
    frame[0] = static_cast<std::uint8_t>(160 + v.step);
    putDigits(frame, 4, v.units, 5);

    const double amps = std::isfinite(reading.milliamps) ? reading.milliamps : 0.0;
    const Scaled i = scaleFiveDigits(std::fabs(amps));
    static constexpr std::uint8_t kRangeCodes[] = {0, 16, 32};
    frame[3] = kRangeCodes[i.step];
    putDigits(frame, 9, i.units, 5);
    // The sign follows the rounded digits, so -0.00004 mA is sent as a plain zero.
    frame[18] = amps < 0 && i.units > 0 ? 45 : 43;

    const double celsius = std::isfinite(reading.celsius) ? reading.celsius : 0.0;
    long long tenths = std::clamp<long long>(std::llround(celsius * 10), -999, 1999);
    if (tenths >= 1000) {
        frame[14] = 1;
        tenths -= 1000;
    } else if (tenths < 0) {
        frame[14] = 45;
        tenths = -tenths;
    } else {
        frame[14] = 43;
    }
    putDigits(frame, 15, tenths, 3);
    return frame;
}

}  // namespace quvo::sim
