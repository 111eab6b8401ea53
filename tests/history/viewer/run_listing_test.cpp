// The runs and a cell's trend as --format json prints them, byte for byte: scripts read these.

#include "history/viewer/run_listing.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "history/data/run_trend.hpp"

namespace quvo::history {
namespace {

// One run and one skipped file, with values picked to meet the writer's escaping and rounding. The
// expected text has keys only for the figures set here.
run::RunList listed() {
    run::RunList list;
    run::ListedRun r;
    r.path = QStringLiteral("/bench/cell \"A\"/QUVO-run-20261231-100211.json");
    // A quote, a backslash and a backspace must come out escaped, while the é stays as it is, in
    // UTF-8.
    r.result.name = QStringLiteral("cell \"A\" \\ \b\u00e9");
    r.result.stopReason = QStringLiteral("voltage<3.0");
    r.result.figures.startedMsecs = 1798711331250;
    r.result.figures.durationSeconds = 7263.125;
    // Rounded to four decimals this reads 1234.5679. In the same way 2.99995 below becomes 3,
    // without trailing zeros, and the sum 0.30000000000000004 becomes 0.3.
    r.result.figures.charge = 1234.56785;
    r.result.figures.energy = 4000;
    r.result.figures.voltage.min = 2.99995;
    r.result.figures.coverage = 0.1 + 0.2;
    list.runs.push_back(r);
    list.skipped.push_back({QStringLiteral("/bench/QUVO-run-20251212-080000.json"),
                            QStringLiteral("not JSON: illegal value at byte 0")});
    return list;
}

TEST(RunListing, RunsAndTrendAsJsonAreWrittenByteForByte) {
    // Set before anything is formatted; tzset makes the C library take up the new zone.
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(runsText(listed(), QStringLiteral("json")).toStdString(),
              R"({
    "runs": [
        {
            "charge_mAh": 1234.5679,
            "coverage": 0.3,
            "duration_s": 7263.125,
            "energy_mWh": 4000,
            "file": "QUVO-run-20261231-100211.json",
            "name": "cell \"A\" \\ \bé",
            "path": "/bench/cell \"A\"/QUVO-run-20261231-100211.json",
            "started": "2026-12-31T10:02:11.250Z",
            "stop_reason": "voltage<3.0",
            "voltage_min_V": 3
        }
    ],
    "skipped": [
        {
            "file": "QUVO-run-20251212-080000.json",
            "path": "/bench/QUVO-run-20251212-080000.json",
            "reason": "not JSON: illegal value at byte 0"
        }
    ]
}
)");
    // With no runs both keys remain, each with an empty array, so a script can read them without
    // checking.
    EXPECT_EQ(runsText(run::RunList{}, QStringLiteral("json")).toStdString(),
              R"({
    "runs": [
    ],
    "skipped": [
    ]
}
)");

    // Filled in by hand, so only the writing is tested and not the fitting. The second run starts
    // 604800000 ms, seven days, after the first, and its NaN energy change must print as null.
    Trend trend;
    trend.pattern = QStringLiteral("cell*");
    trend.points = {
        {QStringLiteral("/b/QUVO-run-20261231-100211.json"), QStringLiteral("cell 1"),
         1798711331250, 1000, 3700, 0, 0},
        {QStringLiteral("/b/QUVO-run-20270107-100211.json"), QStringLiteral("cell 2"),
         1799316131250, 950.00004, 3600.5, -4.99996, std::numeric_limits<double>::quiet_NaN()}};
    // Over the seven days the slope gives -50 on 1000, hence the expected change_pct of -5. The
    // slope itself is printed unrounded, and the energy fit left unset prints as null.
    trend.chargeFit = TrendLine{1000, -7.142857142857143};
    EXPECT_EQ(trendText(trend, run::RunList{}, QStringLiteral("json")).toStdString(),
              R"({
    "charge_fit": {
        "at_first": 1000,
        "change_pct": -5,
        "per_day": -7.142857142857143
    },
    "energy_fit": null,
    "pattern": "cell*",
    "runs": [
        {
            "charge_change_pct": 0,
            "charge_mAh": 1000,
            "energy_change_pct": 0,
            "energy_mWh": 3700,
            "file": "QUVO-run-20261231-100211.json",
            "name": "cell 1",
            "started": "2026-12-31T10:02:11.250Z"
        },
        {
            "charge_change_pct": -5,
            "charge_mAh": 950,
            "energy_change_pct": null,
            "energy_mWh": 3600.5,
            "file": "QUVO-run-20270107-100211.json",
            "name": "cell 2",
            "started": "2027-01-07T10:02:11.250Z"
        }
    ],
    "skipped": [
    ]
}
)");
}

}  // namespace
}  // namespace quvo::history
