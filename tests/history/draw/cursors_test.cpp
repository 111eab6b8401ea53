// Two cursors on a hand-built day: the time between them, each readout's difference and slope,
// and the energy and charge added between them.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "history/day_files.hpp"
#include "history/draw/cursors.hpp"

namespace quvo::history {
namespace {

// Two hours at one record a second from noon: the voltage falls 1 mV a second, the current holds,
// the energy counter climbs 0.01 mWh a second and is set back to zero at 12:50:00.
Timeline handBuiltDay() {
    std::vector<Reading> readings;
    const std::int64_t noon = test::secondsOf({2021, 3, 15, 12, 0, 0});
    for (int k = 0; k <= 7200; ++k) {
        Reading r;
        r.second = noon + k;
        r.values = {static_cast<float>(12.0 - 0.001 * k),
                    50.5f,
                    static_cast<float>((12.0 - 0.001 * k) * 50.5),
                    0.2f,
                    static_cast<float>(k < 3000 ? k * 0.01 : (k - 3000) * 0.01),
                    static_cast<float>(k * 0.001),
                    25.3f};
        r.decimals = {3, 3, 2, 4, 2, 3, 1};
        readings.push_back(r);
    }
    Timeline t;
    t.setSource(0, std::move(readings));
    return t;
}

TEST(Cursors, DifferencesSlopesAndWhatWasAddedBetween) {
    const Timeline t = handBuiltDay();
    struct Row {
        std::size_t a;
        std::size_t b;
        std::int64_t ms;
        double volts;
        bool perHour;
        double slope;  // V per minute or hour
        double energy;
    };
    const Row rows[] = {
        {60, 660, 600000, -0.6, false, -0.06, 6.0},          // ten minutes: per minute
        {660, 60, -600000, 0.6, false, -0.06, 6.0},          // the other way round
        {60, 3660, 3600000, -3.6, true, -3.6, 29.39 + 6.6},  // across the reset, per hour
        {100, 100, 0, 0, false, std::nan(""), 0},            // one record
    };
    for (const Row& row : rows) {
        const CursorDifference d = differenceBetween(t, row.a, row.b);
        EXPECT_EQ(d.ms, row.ms) << row.a << " " << row.b;
        EXPECT_NEAR(d.change[0], row.volts, 1e-4) << row.a << " " << row.b;
        EXPECT_EQ(d.change[1], 0) << row.a;
        EXPECT_EQ(d.perHour, row.perHour) << row.a;
        if (std::isnan(row.slope)) {
            EXPECT_TRUE(std::isnan(d.slope(Channel::Voltage)));
        } else {
            EXPECT_NEAR(d.slope(Channel::Voltage), row.slope, 1e-5) << row.a;
        }
        EXPECT_NEAR(d.energyAdded, row.energy, 1e-3) << row.a << " " << row.b;
        EXPECT_EQ(d.decimals[0], 3);
    }
    const CursorDifference d = differenceBetween(t, 60, 660);
    EXPECT_EQ(signedText(d.change[0], d.decimals[0]), QStringLiteral("-0.600"));
    EXPECT_EQ(signedText(d.change[1], d.decimals[1]), QStringLiteral("0.000"));
    EXPECT_EQ(signedText(0.25, 2), QStringLiteral("+0.25"));
    EXPECT_EQ(slopeText(d.slope(Channel::Voltage), QStringLiteral("V"), d.perHour),
              QStringLiteral("-0.06 V/min"));
    EXPECT_NEAR(d.chargeAdded, 0.6, 1e-4);
}

// A cell under a load step, then a charge: ΔV/ΔI between the cursors is its internal resistance.
TEST(Cursors, AVoltageStepOverACurrentStepIsAResistance) {
    struct Step {
        float volts;
        float milliamps;
        std::uint8_t currentDecimals;
    };
    const Step steps[] = {
        {4.000f, 100.00f, 2}, {3.948f, 1100.00f, 2},  // 0.052 V over 1 A: 52 mΩ
        {4.100f, 500.00f, 2}, {4.150f, 500.00f, 2},   // no current step
        {4.100f, 500.00f, 2}, {NAN, 900.00f, 2},      // overload: no voltage
        {12.0f, 10.000f, 3},  {11.0f, 10.0004f, 3},   // under the last digit's half step
        {12.0f, 0.40f, 2},    {7.3f, 1.40f, 2},       // 4.7 V over 1 mA: 4.7 kΩ
    };
    std::vector<Reading> readings;
    for (std::size_t k = 0; k < std::size(steps); ++k) {
        Reading r;
        r.second = 1'600'000'000 + static_cast<std::int64_t>(k);
        r.values = {steps[k].volts, steps[k].milliamps, 0, 0, 0, 0, 25};
        r.decimals = {3, steps[k].currentDecimals, 2, 4, 2, 3, 1};
        readings.push_back(r);
    }
    Timeline t;
    t.setSource(0, std::move(readings));
    struct Row {
        std::size_t a;
        std::size_t b;
        std::optional<double> ohms;
        const char* text;
    };
    const Row rows[] = {
        {0, 1, 0.052, "52.00 m\u03a9"}, {1, 0, 0.052, "52.00 m\u03a9"},  // either cursor first
        {2, 3, std::nullopt, nullptr},  {4, 5, std::nullopt, nullptr},
        {6, 7, std::nullopt, nullptr},  {8, 9, 4700, "4.700 k\u03a9"},
    };
    for (const Row& row : rows) {
        const std::optional<double> r = differenceBetween(t, row.a, row.b).resistance();
        ASSERT_EQ(r.has_value(), row.ohms.has_value()) << row.a;
        if (row.ohms) {
            EXPECT_NEAR(*r, *row.ohms, *row.ohms * 1e-5) << row.a;
            EXPECT_EQ(resistanceText(*r), QString::fromUtf8(row.text)) << row.a;
        }
    }
    EXPECT_EQ(resistanceText(4.7), QStringLiteral("4.700 \u03a9"));
}

}  // namespace
}  // namespace quvo::history
