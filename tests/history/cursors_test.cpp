// Two cursors on a hand-built day: the time between them, each readout's difference and slope,
// and the energy and charge added between them.

#include <gtest/gtest.h>

#include "day_files.hpp"
#include "history/cursors.hpp"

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

}  // namespace
}  // namespace quvo::history
