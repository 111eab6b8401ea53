// The day's file reader on files written by the window's own log code, and on the odd shapes a
// day's file takes: torn lines, garbage, a file that was shorter than its header, two dates that
// share a file name.

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "history/data/day_file.hpp"
#include "history/day_files.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo::history {
namespace {

using test::readingsFor;
using test::record;
using test::secondsOf;
using test::startDay;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

ParsedDay parseFile(const QString& path) {
    return parseDay(fileBytes(path));
}

// The record line the window writes for record k at time t, without its line end.
std::string lineFor(const LocalTime& t, int k) {
    return dailylog::recordText(t, readingsFor(k)).substr(2);
}

TEST(DayFile, ReadsTheWindowsRecordsOldestFirstWithEveryValue) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    // The time texts without leading zeros and without their trailing zero parts.
    const LocalTime times[] = {{2021, 3, 15, 0, 0, 0},
                               {2021, 3, 15, 0, 0, 9},
                               {2021, 3, 15, 11, 0, 0},
                               {2021, 3, 15, 11, 5, 0},
                               {2021, 3, 15, 11, 37, 7}};
    for (int k = 0; k < 5; ++k) {
        record(path, times[k], readingsFor(k, k == 2 ? "-OVLD-" : nullptr));
    }
    const ParsedDay day = parseFile(path);
    EXPECT_EQ(day.skipped.count, 0);
    ASSERT_EQ(day.readings.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const Reading& r = day.readings[static_cast<std::size_t>(k)];
        EXPECT_EQ(r.second, secondsOf(times[k])) << k;
        EXPECT_FLOAT_EQ(r.values[0], static_cast<float>(10 + k * 0.001));
        EXPECT_FLOAT_EQ(r.values[1], static_cast<float>(100 + k * 0.01));
        EXPECT_FLOAT_EQ(r.values[3], static_cast<float>(0.1 + k * 0.0001));
        EXPECT_FLOAT_EQ(r.values[4], static_cast<float>(k * 0.01));
        EXPECT_FLOAT_EQ(r.values[5], static_cast<float>(k * 0.001));
        EXPECT_FLOAT_EQ(r.values[6], 25.3f);
    }
    EXPECT_TRUE(std::isnan(day.readings[2].values[2])) << "-OVLD- power is no number";
    EXPECT_FLOAT_EQ(day.readings[3].values[2], static_cast<float>(1000 + 3 * 0.1));
}

TEST(DayFile, TimeTextTakesOnlyTheWindowsForms) {
    struct Row {
        const char* text;  // UTF-8
        std::optional<LocalTime> time;
    };
    const Row rows[] = {
        {"2021年3月5日11时37分7秒", LocalTime{2021, 3, 5, 11, 37, 7}},
        {"2021年3月5日11时5分", LocalTime{2021, 3, 5, 11, 5, 0}},
        {"2021年3月5日11时", LocalTime{2021, 3, 5, 11, 0, 0}},
        {"2021年3月5日", LocalTime{2021, 3, 5, 0, 0, 0}},
        {"2021年12月31日23时59分59秒", LocalTime{2021, 12, 31, 23, 59, 59}},
        {"2024年2月29日", LocalTime{2024, 2, 29, 0, 0, 0}},
        {"2021年2月29日", std::nullopt},
        {"2021年13月5日", std::nullopt},
        {"2021年3月5日24时", std::nullopt},
        {"2021年3月5日11时60分", std::nullopt},
        {"2021年3月5日11时5", std::nullopt},
        {"2021年3月5日11分", std::nullopt},
        {"2021年3月5日11时5分7秒x", std::nullopt},
        {"2021年3月", std::nullopt},
        {"2021-03-05 11:37:07", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto got = parseTimeText(gbkFromUtf8(row.text));
        if (row.time) {
            EXPECT_EQ(got, secondsOf(*row.time)) << row.text;
        } else {
            EXPECT_FALSE(got) << row.text;
        }
    }
}

TEST(DayFile, EveryPrefixOfARecordIsSkippedNotMisread) {
    // A line cut anywhere (a torn write, a file copied while it was written) never passes for a
    // record with a value cut short.
    const std::string line = lineFor({2021, 3, 15, 11, 37, 7}, 3);
    ASSERT_TRUE(parseRecord(line));
    for (std::size_t n = 0; n < line.size(); ++n) {
        EXPECT_FALSE(parseRecord(line.substr(0, n))) << line.substr(0, n);
    }
}

TEST(DayFile, RecordsWithWrongFieldsAreSkipped) {
    const std::string good = lineFor({2021, 3, 15, 11, 37, 7}, 3);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string rows[] = {
        replaced(",V,", ",A,"),             // a unit that is not the window's
        replaced("10.003", "1O.003"),       // a letter in a number
        replaced("10.003", ""),             // an empty readout
        replaced("100.03", "100.0.3"),      // two points
        replaced("1000.30", "-OVLD"),       // not quite the overload text
        replaced(",QUVO_T,1", ",QUVO_T,"),  // no port
        good.substr(good.find(',') + 1),    // no time
    };
    for (const std::string& row : rows) {
        EXPECT_FALSE(parseRecord(row)) << row;
    }
    // A note with commas in it adds fields; the port stays the last one.
    EXPECT_TRUE(parseRecord(replaced(",QUVO_T,", ",cell 3, run 2,")));
    EXPECT_TRUE(parseRecord(replaced(",QUVO_T,", ",,")));
    EXPECT_TRUE(parseRecord(replaced("10.003", "-10.003")));
}

TEST(DayFile, GarbageAndATornLastLineAreCountedWithTheFirstLineNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    for (int k = 0; k < 6; ++k) {
        record(path, {2021, 3, 15, 12, 0, k}, readingsFor(k));
    }
    QByteArray bytes = fileBytes(path);
    // Lines: 1 header, 2..7 the records newest first. Garbage after line 3, the oldest record
    // (the last line) cut in half.
    const qsizetype third =
        bytes.indexOf("\r\n", bytes.indexOf("\r\n", bytes.indexOf("\r\n") + 2) + 2);
    bytes.insert(third, "\r\nnot a record\r\n\xff\xfe,,,");
    bytes.chop(40);
    const ParsedDay day = parseDay(bytes);
    EXPECT_EQ(day.readings.size(), 5u);
    EXPECT_EQ(day.skipped.count, 3);
    EXPECT_EQ(day.skipped.firstLine, 4);
    EXPECT_EQ(day.readings.front().second, secondsOf({2021, 3, 15, 12, 0, 1}));
    EXPECT_EQ(day.readings.back().second, secondsOf({2021, 3, 15, 12, 0, 5}));
}

TEST(DayFile, AFileLeftShorterThanItsHeaderGetsOneAndKeepsEveryRecord) {
    // A header write that was cut short left the file empty; the window completes the header
    // with the next record, so every record after it reads back.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    quvo::test::writeFile(path, "");
    for (int k = 0; k < 5; ++k) {
        record(path, {2021, 3, 15, 12, 0, k}, readingsFor(k));
    }
    const ParsedDay day = parseFile(path);
    ASSERT_EQ(day.readings.size(), 5u);
    EXPECT_EQ(day.skipped.count, 0);
    for (std::size_t i = 0; i < 5; ++i) {
        const int k = static_cast<int>(i);
        EXPECT_EQ(day.readings[i].second, secondsOf({2021, 3, 15, 12, 0, k}));
        EXPECT_FLOAT_EQ(day.readings[i].values[0], static_cast<float>(10 + k * 0.001));
    }
    // Shorter still: nothing but part of a header, or nothing at all.
    EXPECT_TRUE(parseDay(QByteArrayView("Time(H:M:S),Volt")).readings.empty());
    EXPECT_EQ(parseDay(QByteArrayView("Time(H:M:S),Volt")).skipped.count, 1);
    EXPECT_EQ(parseDay(QByteArrayView()).skipped.count, 0);
}

TEST(DayFile, TwoDatesSharingAFileNameComeOutInTimeOrder) {
    // 11 January and 1 November 2021 both write QUVO2021111.csv: November's records go on top.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021111.csv"));
    startDay(path);
    record(path, {2021, 1, 11, 9, 0, 0}, readingsFor(1));
    record(path, {2021, 1, 11, 17, 30, 0}, readingsFor(2));
    record(path, {2021, 11, 1, 8, 0, 0}, readingsFor(3));
    record(path, {2021, 11, 1, 8, 0, 1}, readingsFor(4));
    const ParsedDay day = parseFile(path);
    ASSERT_EQ(day.readings.size(), 4u);
    EXPECT_EQ(day.readings[0].second, secondsOf({2021, 1, 11, 9, 0, 0}));
    EXPECT_EQ(day.readings[1].second, secondsOf({2021, 1, 11, 17, 30, 0}));
    EXPECT_EQ(day.readings[2].second, secondsOf({2021, 11, 1, 8, 0, 0}));
    EXPECT_EQ(day.readings[3].second, secondsOf({2021, 11, 1, 8, 0, 1}));
}

TEST(DayFile, RecordsOfOneSecondKeepTheOrderTheyWereWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    for (int k = 0; k < 4; ++k) {
        record(path, {2021, 3, 15, 12, 0, 0}, readingsFor(k));
    }
    const ParsedDay day = parseFile(path);
    ASSERT_EQ(day.readings.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(day.readings[k].values[0],
                        static_cast<float>(10 + static_cast<double>(k) * 0.001));
    }
}

}  // namespace
}  // namespace quvo::history
