#include "net/chart_trail.hpp"

#include <gtest/gtest.h>

namespace quvo::net {
namespace {

constexpr qint64 kMinute = 60 * 1000;

TEST(ChartTrail, AWindowKeepsItsLastStretchOnePointARecordWhenTheyAreFurtherApartThanABucket) {
    ChartTrail recent(100, 3001, 5 * kMinute);
    const qint64 start = 1'700'000'000'000;
    for (int k = 0; k < 3000; ++k) {  // ten minutes at 0.2 s, a rising voltage
        recent.add(start + 200 * k, 5.0 + 0.001 * k, 100.0);
    }
    const qint64 last = start + 200 * 2999;
    ASSERT_EQ(recent.size(), 1501u);  // five minutes and its end
    EXPECT_EQ(recent.point(0).ms, last - 5 * kMinute);
    EXPECT_EQ(recent.point(recent.size() - 1).ms, last);
    EXPECT_DOUBLE_EQ(*recent.point(recent.size() - 1).volts, 5.0 + 0.001 * 2999);  // not averaged
}

TEST(ChartTrail, RecordsFasterThanABucketAreAveragedAndAnAbsentReadingIsLeftOutOfTheMean) {
    ChartTrail recent(100, 3001, 5 * kMinute);
    // A millisecond interval for five minutes and more: still one point a bucket.
    for (qint64 ms = 0; ms < 6 * kMinute; ++ms) {
        recent.add(ms, ms % 2 == 0 ? 1.0 : 3.0, std::nullopt);
    }
    EXPECT_EQ(recent.size(), 3001u);
    EXPECT_DOUBLE_EQ(*recent.point(10).volts, 2.0);
    EXPECT_FALSE(recent.point(10).milliamps);

    ChartTrail gaps(1000, 100, 0);
    gaps.add(0, 4.0, 10.0);
    gaps.add(500, std::nullopt, std::nullopt);   // the meter away in the same second
    gaps.add(1000, std::nullopt, std::nullopt);  // and for all of the next
    gaps.add(2000, 6.0, 30.0);
    EXPECT_EQ(gaps.json(), "[[500,4,10],[1000,null,null],[2000,6,30]]");
}

TEST(ChartTrail, AWholeRunOfAnyLengthFitsItsBucketsByMergingNeighbours) {
    ChartTrail run(1000, 2000, 0);
    // Ten hours at one record a second, the voltage falling by 1 mV a second.
    const int seconds = 10 * 3600;
    for (int k = 0; k < seconds; ++k) {
        run.add(qint64{1000} * k, 10.0 - 0.001 * k, 1000.0);
    }
    EXPECT_LE(run.size(), 2000u);
    EXPECT_GE(run.size(), 1000u);  // never merged further than it must
    EXPECT_EQ(run.bucketMs(), 32000);
    EXPECT_EQ(run.point(0).ms, 31000);                           // the first bucket's latest record
    EXPECT_DOUBLE_EQ(*run.point(0).volts, 10.0 - 0.001 * 15.5);  // the mean of its 32 records
    EXPECT_EQ(run.point(run.size() - 1).ms, qint64{1000} * (seconds - 1));
    for (std::size_t i = 1; i < run.size(); ++i) {
        ASSERT_GT(run.point(i).ms, run.point(i - 1).ms);
        ASSERT_LT(*run.point(i).volts, *run.point(i - 1).volts);
    }
}

TEST(ChartTrail, AClockThatStepsBackStartsTheTrailAgain) {
    ChartTrail trail(100, 50, 0);
    trail.add(10'000, 1.0, 1.0);
    trail.add(10'200, 1.0, 1.0);
    trail.add(5'000, 2.0, 2.0);
    ASSERT_EQ(trail.size(), 1u);
    EXPECT_EQ(trail.point(0).ms, 5'000);
}

}  // namespace
}  // namespace quvo::net
