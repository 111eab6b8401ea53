// The joined time line: min/max over any stretch against a plain scan, the per-column reduction
// that keeps a single record's spike, records of one second spread over it, ranges' statistics.

#include <gtest/gtest.h>
#include <random>

#include "history/data/timeline.hpp"

namespace quvo::history {
namespace {

// Checks the min/max pyramid and the time line built on readings by comparing them with something
// simpler: a plain scan of the same values, a time line built in one go, or figures worked out by
// hand. Readings come from at(), go into a Timeline by source number with setSource or
// appendToSource, and are read back by their index in time order. Stretches are half-open, from
// the first index up to but not including the last. The random tests use fixed seeds, so a failure
// comes back on the next run. NaN stands for an overload, a record with no number to give.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Puts the same value in each channel, so a test may read whichever column it likes and overwrite
// just those it cares about.
Reading at(std::int64_t second, float v) {
    Reading r;
    r.second = second;
    r.values.fill(v);
    return r;
}

// The reference answer, kept too plain to share a mistake with the pyramid. NaN is passed over
// explicitly, because an empty range takes the next value unseen and would take NaN as its
// minimum. A stretch with no numbers in it gives an empty range.
Range bruteForce(const std::vector<float>& v, std::size_t first, std::size_t last) {
    Range r;
    for (std::size_t i = first; i < last; ++i) {
        if (std::isnan(v[i])) {
            continue;
        }
        if (r.empty() || v[i] < r.min) {
            r.min = v[i];
        }
        if (r.empty() || v[i] > r.max) {
            r.max = v[i];
        }
    }
    return r;
}

void expectSame(const Range& got, const Range& want, const std::string& where) {
    EXPECT_EQ(got.empty(), want.empty()) << where;
    // The bounds are compared only when there should be some; for an empty range it is enough that
    // both are empty.
    if (!want.empty()) {
        EXPECT_EQ(got.min, want.min) << where;
        EXPECT_EQ(got.max, want.max) << where;
    }
}

TEST(MinMaxPyramid, AgreesWithAPlainScanOnRandomData) {
    std::mt19937 random(16);
    std::uniform_real_distribution<float> value(-1000, 1000);
    // Lengths just below, at and just above 16 and 256, one past 4096, and a long one, so that
    // blocks exactly full, one short or just begun are all met, as is no data at all.
    for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 255u, 256u, 257u, 4097u, 70000u}) {
        std::vector<float> values(n);
        for (float& v : values) {
            // Every twentieth an overload, and a run of them.
            v = random() % 20 == 0 ? kNaN : value(random);
        }
        // Up to 40 overloads in a row from a third of the way in: with 255 values these are 85 to
        // 124. Stretches that fall wholly inside must come out empty.
        for (std::size_t i = n / 3; i < std::min(n, n / 3 + 40); ++i) {
            values[i] = kNaN;
        }
        MinMaxPyramid pyramid;
        pyramid.update(values, 0);
        // n itself can be drawn, since an index may be the open end of a stretch.
        std::uniform_int_distribution<std::size_t> index(0, n);
        for (int k = 0; k < 400; ++k) {
            std::size_t a = index(random);
            // Every fourth stretch is short, 0 to 48 values and cut off at n, as two random ends
            // in long data would seldom lie so close. The length 0 tests the empty stretch.
            std::size_t b = k % 4 == 0 ? std::min(n, a + k % 50) : index(random);
            if (a > b) {
                std::swap(a, b);
            }
            expectSame(pyramid.range(values, a, b), bruteForce(values, a, b),
                       "n=" + std::to_string(n) + " [" + std::to_string(a) + "," +
                           std::to_string(b) + ")");
        }
        expectSame(pyramid.range(values, 0, n), bruteForce(values, 0, n), "all");
    }
}

TEST(MinMaxPyramid, StaysRightAsValuesAreAddedAndTakenAway) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0, 1);
    std::vector<float> values;
    MinMaxPyramid pyramid;
    for (int round = 0; round < 30; ++round) {
        const std::size_t from = values.size();
        const std::size_t more = random() % 700;
        for (std::size_t k = 0; k < more; ++k) {
            values.push_back(value(random));
        }
        // The second argument is the index of the first new value. What was built below it is
        // kept, so a block left part full in one round has to be completed in a later one.
        pyramid.update(values, from);
        for (int k = 0; k < 50; ++k) {
            std::size_t a = random() % (values.size() + 1);
            std::size_t b = random() % (values.size() + 1);
            if (a > b) {
                std::swap(a, b);
            }
            expectSame(pyramid.range(values, a, b), bruteForce(values, a, b), "round");
        }
    }
    values.resize(20);  // a file read anew, shorter
    // From 0, because all the values count as changed; nothing from the longer data may remain in
    // the answers.
    pyramid.update(values, 0);
    expectSame(pyramid.range(values, 0, 20), bruteForce(values, 0, 20), "shorter");
}

TEST(Timeline, AOneRecordSpikeIsInItsColumnAtEveryWidth) {
    std::vector<Reading> readings;
    for (int s = 0; s < 86400; ++s) {
        readings.push_back(at(s, 1.0f));
    }
    // This is the slot that Channel::Current reads below.
    readings[50000].values[1] = 9.0f;
    Timeline t;
    t.setSource(0, readings);
    for (const int width : {100, 333, 1000, 1920, 5000}) {
        // One bound more than there are columns: column k holds the records from bounds[k] up to
        // bounds[k + 1], so neighbours share an edge but no record.
        const auto bounds = t.columnBounds(0, 86400000, width);
        ASSERT_EQ(bounds.size(), static_cast<std::size_t>(width) + 1);
        EXPECT_EQ(bounds.front(), 0u);
        EXPECT_EQ(bounds.back(), t.size());
        int spikes = 0;
        for (int k = 0; k < width; ++k) {
            const auto b = static_cast<std::size_t>(k);
            spikes += t.range(Channel::Current, bounds[b], bounds[b + 1]).max == 9.0f;
        }
        // Exactly one: 0 would mean a record lost between columns, 2 a record counted twice. At
        // width 100 an even column is 864 records, and record 50000 falls in column 57, which runs
        // from 49248 to 50111.
        EXPECT_EQ(spikes, 1) << width;
    }
}

TEST(Timeline, RecordsOfOneSecondAreSpreadOverIt) {
    Timeline t;
    // The three records of second 101 stand a third of a second apart, cut down to whole
    // milliseconds: 0, 333 and 666.
    t.setSource(0, {at(100, 1), at(101, 2), at(101, 3), at(101, 4)});
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.ms(0), 100000);
    EXPECT_EQ(t.ms(1), 101000);
    EXPECT_EQ(t.ms(2), 101333);
    EXPECT_EQ(t.ms(3), 101666);
    // One more record of that second, followed later: the second is spread anew.
    t.appendToSource(0, {at(101, 5), at(102, 6)});
    ASSERT_EQ(t.size(), 6u);
    // With four records in the second the step is 250 ms, so records already in place move as
    // well: the one at index 2 goes from 101333 to 101250.
    EXPECT_EQ(t.ms(2), 101250);
    EXPECT_EQ(t.ms(4), 101750);
    EXPECT_EQ(t.value(Channel::Voltage, 4), 5.0f);
    EXPECT_EQ(t.ms(5), 102000);
    EXPECT_EQ(t.range(Channel::Voltage, 0, 6).max, 6.0f);
}

TEST(Timeline, FilesJoinInTimeOrderAndOneCanBeReadAnew) {
    Timeline t;
    // The later records are put in first, so the order of the calls cannot be what sorts them.
    t.setSource(1, {at(2000, 3), at(2001, 4)});
    t.setSource(0, {at(1000, 1), at(1001, 2)});
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.value(Channel::Voltage, 0), 1.0f);
    EXPECT_EQ(t.value(Channel::Voltage, 3), 4.0f);
    // Setting a source again replaces all it held: two records go and one comes. The minimum of 3
    // below shows that the old 1 and 2 are gone from the ranges too.
    t.setSource(0, {at(1500, 9)});
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.value(Channel::Voltage, 0), 9.0f);
    EXPECT_EQ(t.range(Channel::Voltage, 0, 3).min, 3.0f);
    // Records older than the end go to their place.
    t.appendToSource(1, {at(1200, 0.5f)});
    EXPECT_EQ(t.ms(0), 1200000);
    EXPECT_EQ(t.range(Channel::Voltage, 0, 4).min, 0.5f);
}

TEST(Timeline, ReplacingTheNewestRecordsGivesWhatOneReadingOfAllGives) {
    // A journal's records are replaced at the end of the time line again and again; the result
    // must be the time line of all the records read at once.
    std::mt19937 random(3);
    std::vector<Reading> file;
    for (int s = 0; s < 5000; ++s) {
        // One to three records a second, so the spreading within a second is at work throughout
        // the file.
        for (int k = 0; k < 1 + static_cast<int>(random() % 3); ++k) {
            file.push_back(at(s, static_cast<float>(random() % 1000)));
        }
    }
    Timeline following;
    following.setSource(0, file);
    std::vector<Reading> all = file;
    for (int round = 0; round < 20; ++round) {
        std::vector<Reading> journal;
        // The journal starts in the file's last second, so up to three records from each source
        // can share it. Each new journal then changes the times of the file's own last records,
        // which have to be worked out anew.
        const std::int64_t from = all.back().second;  // may share the file's last second
        // At most 39 records, and possibly none, which must leave the file's records alone.
        for (int k = 0; k < static_cast<int>(random() % 40); ++k) {
            journal.push_back(at(from + k / 3, static_cast<float>(random() % 1000)));
        }
        following.setSource(1, journal);
        std::vector<Reading> whole = file;
        whole.insert(whole.end(), journal.begin(), journal.end());
        // Built afresh each round, while `following` carries whatever the rounds before left in
        // it.
        Timeline once;
        once.setSource(0, whole);
        ASSERT_EQ(following.size(), once.size());
        for (std::size_t i = 0; i < once.size(); ++i) {
            ASSERT_EQ(following.ms(i), once.ms(i)) << round << " " << i;
            ASSERT_EQ(following.value(Channel::Voltage, i), once.value(Channel::Voltage, i));
        }
        // The times and values could be right with stale minima and maxima behind them, so random
        // stretches are compared too.
        for (int k = 0; k < 20; ++k) {
            std::size_t a = random() % (once.size() + 1);
            std::size_t b = random() % (once.size() + 1);
            if (a > b) {
                std::swap(a, b);
            }
            expectSame(following.range(Channel::Current, a, b), once.range(Channel::Current, a, b),
                       "round " + std::to_string(round));
        }
    }
}

TEST(Timeline, StatsOfAStretch) {
    std::vector<Reading> readings;
    // Energy counts up, is set back to zero at record 4 and counts up again.
    const float energy[] = {10, 11, 12.5f, 13, 0, 1, 2};
    for (int k = 0; k < 7; ++k) {
        Reading r = at(k, static_cast<float>(k));
        r.values[static_cast<std::size_t>(Channel::Energy)] = energy[k];
        r.values[static_cast<std::size_t>(Channel::Charge)] = static_cast<float>(k) * 0.5f;
        r.values[static_cast<std::size_t>(Channel::Power)] = k == 2 ? kNaN : 4.0f;
        readings.push_back(r);
    }
    Timeline t;
    t.setSource(0, readings);
    const Stats s = t.stats(0, 7);
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.lastMs - s.firstMs, 6000);
    EXPECT_DOUBLE_EQ(s.mean[0], 3.0);
    EXPECT_EQ(s.range[0].min, 0.0f);
    EXPECT_EQ(s.range[0].max, 6.0f);
    EXPECT_DOUBLE_EQ(s.mean[static_cast<std::size_t>(Channel::Power)], 4.0);  // overload left out
    // Only the rises count: 10 to 13 gives 3, the fall to 0 is not subtracted, and 0 to 2 gives 2.
    // Last less first would give -8.
    EXPECT_DOUBLE_EQ(s.energyAdded, 3.0 + 2.0);
    EXPECT_DOUBLE_EQ(s.chargeAdded, 3.0);
    // An empty stretch counts no records.
    EXPECT_EQ(t.stats(3, 3).count, 0u);
}

TEST(Timeline, NearestAndLowerBound) {
    Timeline t;
    t.setSource(0, {at(10, 1), at(20, 2), at(30, 3)});
    EXPECT_EQ(t.lowerBound(0), 0u);
    // The first record at or after the time: 20000 finds the record there, a millisecond more
    // finds the next, and a time past the end gives the size.
    EXPECT_EQ(t.lowerBound(20000), 1u);
    EXPECT_EQ(t.lowerBound(20001), 2u);
    EXPECT_EQ(t.lowerBound(99999), 3u);
    // The middle between the first two records is 15000, so 14000 goes back and 16000 goes on. A
    // time far past the end gives the last record, not the size.
    EXPECT_EQ(t.nearest(14000), 0u);
    EXPECT_EQ(t.nearest(16000), 1u);
    EXPECT_EQ(t.nearest(1e12), 2u);
    // A recording paused for a while is a break in the curve; its usual interval is 10 s here.
    EXPECT_EQ(t.breakGapMs(), 100000);
}

}  // namespace
}  // namespace quvo::history
