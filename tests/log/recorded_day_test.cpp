// The reader of a recorded day: the day's file (newest first on disk) read back oldest first in
// chunks, each record matched with its line of the times file by second and order, a record
// without one given its second's instant, and lines that are no record left out.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "log/daily_log.hpp"
#include "log/record_times.hpp"
#include "log/recorded_day.hpp"
#include "support/test_support.hpp"

namespace quvo::dailylog {
namespace {

TEST(RecordedDay, ReadsOldestFirstAcrossChunksWithEachRecordsMillisecondAndPresence) {
    QTemporaryDir dir;
    const LocalTime morning = withInstant(LocalTime{2021, 3, 5, 9, 0, 0});
    const QString day = dir.filePath(fileName(morning));
    // Two records a second for 5000 s: about 1.3 MB, more than one chunk of the reader.
    constexpr int kRecords = 10'000;
    std::vector<std::string> records;
    QByteArray times = kTimesHeader;
    for (int k = 0; k < kRecords; ++k) {
        const LocalTime t = localTimeAt(morning.utcMs + k * 500 + 17);
        const Readings r{realToText(k * 0.001), "500.00", "0", "0", "0", "0", "+25.0",
                         "note, with a comma",  "1"};
        records.push_back(recordText(t, r));
        if (k / 2 != 1234) {  // the lines of one second are missing
            LocalTime stamped = t;
            stamped.steadyMs = 1'000'000 + k * 500;
            times += timesLine(stamped, k % 7 != 0);
        }
    }
    std::string content(kHeader);
    for (int k = kRecords - 1; k >= 0; --k) {
        content += records[static_cast<std::size_t>(k)];
        if (k == 4321) {
            content += "\r\nnot a record";
        }
    }
    test::writeFile(day, content);
    test::writeFile(dir.filePath(timesNameFor(fileName(morning))), times.toStdString());

    std::vector<RecordedReading> read;
    ASSERT_TRUE(forEachRecord(day, [&](const RecordedReading& r) {
        read.push_back(r);
        return true;
    }));
    ASSERT_EQ(read.size(), static_cast<std::size_t>(kRecords));
    for (int k = 0; k < kRecords; ++k) {
        const RecordedReading& r = read[static_cast<std::size_t>(k)];
        ASSERT_DOUBLE_EQ(r.volts, k * 0.001) << k;
        const bool timed = k / 2 != 1234;
        ASSERT_EQ(r.timed, timed) << k;
        const std::int64_t instant = morning.utcMs + k * 500 + 17;
        ASSERT_EQ(r.utcMs, timed ? instant : instant - instant % 1000) << k;
        ASSERT_EQ(r.present, !timed || k % 7 != 0) << k;
        if (timed) {
            ASSERT_EQ(r.monotonicMs, 1'000'000 + k * 500) << k;
        }
    }
    EXPECT_FALSE(forEachRecord(dir.filePath(QStringLiteral("QUVO202136.csv")),
                               [](const RecordedReading&) { return true; }));
}

// Where a chunk of the reader begins does not matter, also when it begins with a record's line
// feed: every byte of one record is made the first of a chunk in turn, by the length of the
// oldest record's note.
TEST(RecordedDay, GivesEveryRecordWhereverAChunkBegins) {
    QTemporaryDir dir;
    const LocalTime morning = withInstant(LocalTime{2021, 3, 5, 9, 0, 0});
    const QString day = dir.filePath(fileName(morning));
    constexpr int kRecords = 16'000;  // about 1.2 MB: the reader's first chunk ends inside it
    std::string newer;
    for (int k = kRecords - 1; k >= 1; --k) {
        newer += recordText(localTimeAt(morning.utcMs + k * 500),
                            Readings{"5.0000", "500.00", "0", "0", "0", "0", "+25.0", "n", "1"});
    }
    const std::size_t recordLength = newer.size() / (kRecords - 1);
    for (std::size_t pad = 0; pad <= recordLength; ++pad) {
        const std::string oldest =
            recordText(morning, Readings{"4.0000", "500.00", "0", "0", "0", "0", "+25.0",
                                         std::string(1 + pad, 'n'), "1"});
        test::writeFile(day, std::string(kHeader) + newer + oldest);
        int count = 0;
        double first = 0;
        ASSERT_TRUE(forEachRecord(day, [&](const RecordedReading& r) {
            if (count++ == 0) {
                first = r.volts;
            }
            return true;
        }));
        ASSERT_EQ(count, kRecords) << pad;
        ASSERT_DOUBLE_EQ(first, 4.0) << pad;
    }
}

}  // namespace
}  // namespace quvo::dailylog
