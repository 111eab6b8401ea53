// The day's events file: one JSON object per line with the time to the millisecond, appended by
// the log writer's thread into the file of the event's own day; a line cut short by a kill is
// left out by the reader and does not swallow the next line.

#include "log/event_log.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "log/folder_lock.hpp"
#include "log/log_writer.hpp"
#include "support/test_support.hpp"

namespace quvo::dailylog {
namespace {

using test::readFile;
using test::writeFile;

// The day's last second, with a non-zero millisecond part: an event stamped at the following
// midnight belongs to another day and so to another file.
const LocalTime kEvening{2021, 3, 5, 23, 59, 59, 875};

TEST(EventLog, ALineIsTimeAndEventFirstThenItsKeysAndReadsBack) {
    const QByteArray line = EventLine(kEvening, "connect-failed")
                                .text("reason", QStringLiteral("busy \"port\"\n\u00b0 \U0001F50C"))
                                .integer("baud", 2400)
                                .number("seconds", 0.5)
                                .line();
    // The prefix stops after the milliseconds and the next check starts at the closing quote, so
    // whatever stands between them, such as a UTC offset, is left open.
    EXPECT_TRUE(line.startsWith("{\"time\":\"2021-03-05T23:59:59.875"));
    EXPECT_TRUE(line.contains("\",\"event\":\"connect-failed\",\"reason\":"));
    EXPECT_TRUE(line.endsWith("\"seconds\":0.5}\n"));
    // The reason holds a newline of its own. It has to be escaped inside the JSON string, or the
    // reader would see two broken lines instead of one event.
    EXPECT_EQ(line.count('\n'), 1);
    const std::vector<Event> events = readEvents(line);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].event, QStringLiteral("connect-failed"));
    EXPECT_EQ(events[0].wallMs, kEvening.wallMilliseconds());
    EXPECT_EQ(events[0].fields.value(QStringLiteral("reason")).toString(),
              QStringLiteral("busy \"port\"\n\u00b0 \U0001F50C"));
    EXPECT_EQ(events[0].fields.value(QStringLiteral("baud")).toInt(), 2400);
}

// Byte for byte, as readers of the file have it: keys in their order, numbers to 15 figures,
// control characters without a short form as \u escapes (\b and \f among them), text beyond
// ASCII as it is.
TEST(EventLog, ALineIsWrittenByteForByte) {
    LocalTime at = kEvening;
    at.utcMs = 1614988799875;
    at.utcOffsetSeconds = -5 * 3600;
    const QByteArray line =
        EventLine(at, "run-start")
            .text("name",
                  QStringLiteral("a \"b\" \\ /\b\f\n\r\t\x01\x1f\x7f \u00e9\u4e2d\U0001F50C"))
            .integer("baud", -2400)
            .number("energy_mWh", 0.1 + 0.2)
            .number("charge_mAh", 1e21)
            .number("seconds", 2)
            .json("conditions", "[\"voltage<3.0\"]")
            .line();
    EXPECT_EQ(line.toStdString(),
              "{\"time\":\"2021-03-05T23:59:59.875-05:00\",\"event\":\"run-start\","
              "\"name\":\"a \\\"b\\\" \\\\ /\\u0008\\u000c\\n\\r\\t\\u0001\\u001f\x7f "
              "\u00e9\u4e2d\U0001F50C\",\"baud\":-2400,\"energy_mWh\":0.3,"
              "\"charge_mAh\":1e+21,\"seconds\":2,\"conditions\":[\"voltage<3.0\"]}\n");
}

TEST(EventLog, NamesFollowTheDaysFile) {
    EXPECT_EQ(eventsFileName({2021, 3, 5}), QStringLiteral("QUVO202135.events"));
    // The name is derived from the path alone: the folder and the day's digits stay, and only the
    // ending changes.
    EXPECT_EQ(eventsNameFor(QStringLiteral("/a/QUVO2021111.csv")),
              QStringLiteral("/a/QUVO2021111.events"));
}

TEST(EventLog, TheReaderLeavesOutWhatIsNoWholeEvent) {
    // Of these eight lines only the first and the seventh count. The seventh shows that a time
    // without a fraction and a CR before the newline are both accepted.
    const QByteArray bytes =
        "{\"time\":\"2021-03-05T10:00:00.100+01:00\",\"event\":\"program-start\"}\n"
        "\n"
        "not json\n"
        "{\"time\":\"yesterday\",\"event\":\"connected\"}\n"
        "{\"time\":\"2021-03-05T10:00:01.000+01:00\"}\n"
        "[1,2]\n"
        "{\"time\":\"2021-03-05T10:00:02+01:00\",\"event\":\"meter-lost\"}\r\n"
        "{\"time\":\"2021-03-05T10:00:03.000+01:00\",\"event\":\"meter-ba";
    const std::vector<Event> events = readEvents(bytes);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].event, QStringLiteral("program-start"));
    EXPECT_EQ(events[1].event, QStringLiteral("meter-lost"));
    // A missing fraction reads as .000, so 10:00:02.000 less 10:00:00.100 gives 1900 ms.
    EXPECT_EQ(events[1].wallMs - events[0].wallMs, 1900);
}

TEST(EventLog, ALineCutShortByAKillStaysALineOfItsOwn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO202135.events"));
    const QByteArray whole = EventLine(kEvening, "program-start").line();
    // The first 20 bytes end just after the date's T, with no newline. Unless the append starts a
    // new line first, program-stop would join this fragment and be lost with it.
    writeFile(path, (whole + whole.left(20)).toStdString());
    EventFiles files;
    QString error;
    ASSERT_TRUE(files.append(path, EventLine(kEvening, "program-stop").line(), &error))
        << error.toStdString();
    files.sync();
    const std::vector<Event> events = readEventsFile(path);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1].event, QStringLiteral("program-stop"));
}

// A line its file does not take (here its folder is gone) waits and goes in first, in order, once
// the file takes lines again; a line told not to wait is dropped.
TEST(EventLog, ALineTheFileDoesNotTakeWaitsForTheNextThatWorks) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("logs"));
    const QString path = QDir(folder).filePath(QStringLiteral("QUVO202135.events"));
    EventFiles files;
    QString error;
    EXPECT_FALSE(files.append(path, EventLine(kEvening, "disk-error").line(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(files.append(path, EventLine(kEvening, "dropped").line(), &error, false));
    EXPECT_TRUE(files.waiting());
    EXPECT_FALSE(files.retry(&error));

    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(files.append(path, EventLine(kEvening, "records-lost").line(), &error))
        << error.toStdString();
    EXPECT_FALSE(files.waiting());
    EXPECT_TRUE(files.sync());
    const std::vector<Event> events = readEventsFile(path);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].event, QStringLiteral("disk-error"));
    EXPECT_EQ(events[1].event, QStringLiteral("records-lost"));
}

TEST(EventLog, TheWriterPutsEachEventIntoItsOwnDaysFileInOrder) {
    QTemporaryDir dir;
    {
        DailyLogWriter writer(dir.path());
        writer.takeEvent(EventLine(kEvening, "recording-on"));
        LocalTime midnight{2021, 3, 6, 0, 0, 0, 125};
        writer.takeEvent(EventLine(midnight, "meter-lost").text("reason", QStringLiteral("x")));
        midnight.millisecond = 126;
        writer.takeEvent(EventLine(midnight, "meter-back"));
        // Events are written on the writer's thread, so reading the files before it is idle would
        // race with it.
        writer.waitUntilIdle();
        // On disk as soon as the writer has taken it, with no lock left behind.
        EXPECT_EQ(readEventsFile(dir.filePath(QStringLiteral("QUVO202135.events"))).size(), 1U);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString::fromLatin1(kLockFileName))));
    }
    const std::vector<Event> next =
        readEventsFile(dir.filePath(QStringLiteral("QUVO202136.events")));
    ASSERT_EQ(next.size(), 2U);
    EXPECT_EQ(next[0].event, QStringLiteral("meter-lost"));
    EXPECT_EQ(next[1].event, QStringLiteral("meter-back"));
    // Events alone do not create the day's record file.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("QUVO202135.csv"))));
}

TEST(EventLog, WhileAnotherCopyRecordsIntoTheFolderItsEventsAreNotThisCopys) {
    QTemporaryDir dir;
    // Declared before the writer, so it is destroyed after it: the folder stays locked through the
    // writer's whole life, its shutdown included.
    FolderLock other(dir.path());
    QString error;
    ASSERT_TRUE(other.acquire(&error));
    DailyLogWriter writer(dir.path());
    writer.takeEvent(EventLine(kEvening, "meter-lost"));
    writer.waitUntilIdle();
    // readFile gives an empty string for a missing file too, so this holds whether the events file
    // was never made or holds nothing.
    EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("QUVO202135.events"))).empty());
}

}  // namespace
}  // namespace quvo::dailylog
