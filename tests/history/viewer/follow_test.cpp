// Following a day's file while the window still records into it: only the new records are read
// when the file grew under its header; anything else is read again from the start.

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "history/data/day_source.hpp"
#include "history/data/recording.hpp"
#include "history/day_files.hpp"
#include "history/draw/history_plot.hpp"
#include "history/viewer/history_window.hpp"
#include "log/log_journal.hpp"
#include "log/log_writer.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace quvo::history {
namespace {

using test::readingsFor;
using test::record;
using test::secondsOf;
using test::startDay;

// Time stamps of the file system may be coarse: make each write look new.
void touchLater(const QString& path, int seconds) {
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime);
}

TEST(Follow, NewRecordsUnderTheHeaderAreReadAlone) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    DaySource source(path);
    EXPECT_EQ(source.refresh().change, DaySource::Change::Replaced);
    EXPECT_EQ(source.refresh().change, DaySource::Change::None);
    for (int round = 0; round < 3; ++round) {
        // Several records a second, as at a 0.1 s interval: their lines may be alike.
        record(path, {2021, 3, 15, 12, 0, round}, readingsFor(round));
        record(path, {2021, 3, 15, 12, 0, round}, readingsFor(round));
        touchLater(path, round + 1);
        const DaySource::Update update = source.refresh();
        EXPECT_EQ(update.change, DaySource::Change::Appended) << round;
        ASSERT_EQ(update.readings.size(), 2u);
        EXPECT_EQ(update.readings[0].second, secondsOf({2021, 3, 15, 12, 0, round}));
    }
}

TEST(Follow, AFileThatChangedOtherwiseIsReadAnew) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    for (int k = 0; k < 3; ++k) {
        record(path, {2021, 3, 15, 12, 0, k}, readingsFor(k));
    }
    DaySource source(path);
    source.refresh();
    // An old record edited by hand, the file as long as before; then a new record on top.
    std::string bytes = quvo::test::readFile(path);
    bytes.replace(bytes.rfind("10.000"), 6, "19.000");
    bytes.insert(119, dailylog::recordText({2021, 3, 15, 12, 0, 9}, readingsFor(9)));
    quvo::test::writeFile(path, bytes);
    touchLater(path, 5);
    const DaySource::Update update = source.refresh();
    EXPECT_EQ(update.change, DaySource::Change::Replaced);
    ASSERT_EQ(update.readings.size(), 4u);
    EXPECT_FLOAT_EQ(update.readings.front().values[0], 19.0f);
    // Gone: the records stay on screen, the reason is told.
    QFile::remove(path);
    EXPECT_EQ(source.refresh().change, DaySource::Change::Failed);
}

TEST(Follow, AFileOfManyBlocksReadsAsItsBytesDo) {
    // Whole files are read a megabyte at a time: lines cut at a block's end must come out whole.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    std::string bytes(dailylog::kHeader);
    for (int s = 40000; s > 0; --s) {
        bytes += dailylog::recordText({2021, 3, 15, s / 3600, s / 60 % 60, s % 60}, readingsFor(s));
        if (s % 997 == 0) {
            bytes += "\r\ngarbage";
        }
    }
    bytes += "\r\n";
    quvo::test::writeFile(path, bytes);
    const ParsedDay whole =
        parseDay(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    DaySource source(path);
    const DaySource::Update update = source.refresh();
    ASSERT_EQ(update.readings.size(), 40000u);
    EXPECT_EQ(update.skipped.count, whole.skipped.count);
    EXPECT_EQ(update.skipped.firstLine, whole.skipped.firstLine);
    for (std::size_t i = 0; i < whole.readings.size(); ++i) {
        ASSERT_EQ(update.readings[i].second, whole.readings[i].second) << i;
        ASSERT_EQ(update.readings[i].values, whole.readings[i].values) << i;
    }
}

TEST(Follow, RecordsWaitingInTheJournalShowAndCountOnce) {
    // The window's log writer keeps new records in the day's journal until their batch goes into
    // the file; here nothing goes in until it is flushed.
    QTemporaryDir dir;
    LogWriterPolicy policy;
    policy.smallFile = 0;
    policy.bytesPerRecord = 1;
    policy.maxLagSeconds = 3600;
    DailyLogWriter writer(dir.path(), policy);
    const auto take = [&](int second) {
        const LocalTime t{2021, 3, 15, 12, 0, second};
        const std::string r = dailylog::recordText(t, readingsFor(second));
        writer.take(t, QByteArray(r.data(), static_cast<qsizetype>(r.size())));
    };
    for (int second = 0; second <= 5; ++second) {
        take(second);  // the first one makes the file with its header alone
    }
    writer.waitUntilIdle();
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    ASSERT_EQ(QFile(path).size(), 121);
    Recording recording;
    recording.open({path});
    const Timeline& t = recording.timeline();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t.firstMs(), secondsOf({2021, 3, 15, 12, 0, 1}) * 1000);
    EXPECT_EQ(t.lastMs(), secondsOf({2021, 3, 15, 12, 0, 5}) * 1000);

    // In the file now, and out of the journal: each record still once.
    writer.flush();
    writer.waitUntilIdle();
    touchLater(path, 3);
    recording.refresh();
    ASSERT_EQ(t.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(t.ms(i), secondsOf({2021, 3, 15, 12, 0, static_cast<int>(i) + 1}) * 1000);
        EXPECT_FLOAT_EQ(t.value(Channel::Voltage, i), static_cast<float>(10 + (i + 1) * 0.001));
    }
    take(6);
    take(7);
    writer.waitUntilIdle();
    recording.refresh();
    EXPECT_EQ(t.size(), 7u);
    EXPECT_EQ(t.lastMs(), secondsOf({2021, 3, 15, 12, 0, 7}) * 1000);
}

// The journal is read by the log's own rule: an entry dated another day is no record of this
// day's file (the log sets it aside at its next start), so it is not shown as one, nor does it
// count among the records a noted batch put in.
TEST(Follow, JournalEntriesOfAnotherDayAreNoRecordsOfThisDay) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    record(path, {2021, 3, 15, 12, 0, 0}, readingsFor(0));
    const qint64 size = QFile(path).size();
    const auto entry = [](const LocalTime& t, int k) {
        const std::string r = dailylog::recordText(t, readingsFor(k));
        return "R " + std::to_string(r.size()) + "\n" + r + "\n";
    };
    // A journal whose batch of one (another day's entry among them) went in, then two waiting.
    quvo::test::writeFile(dailylog::journalName(path),
                          "Records of QUVO2021315.csv that are not in it yet.\n" +
                              entry({2021, 3, 16, 0, 0, 1}, 1) + entry({2021, 3, 15, 12, 0, 0}, 0) +
                              "M 1 " + std::to_string(size) + "\n" +
                              entry({2021, 3, 15, 12, 0, 2}, 2) + entry({2021, 3, 14, 9, 0, 0}, 3) +
                              entry({2021, 3, 15, 12, 0, 3}, 4));
    DaySource source(path);
    const DaySource::Update update = source.refresh();
    ASSERT_EQ(update.readings.size(), 1u);
    ASSERT_EQ(update.journal.size(), 2u);
    EXPECT_EQ(update.journal[0].second, secondsOf({2021, 3, 15, 12, 0, 2}));
    EXPECT_EQ(update.journal[1].second, secondsOf({2021, 3, 15, 12, 0, 3}));
}

TEST(Follow, AViewAtTheNewestRecordsMovesOnAndOneElsewhereStays) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    for (int s = 0; s < 600; ++s) {
        record(path, {2021, 3, 15, 12, s / 60, s % 60}, readingsFor(s));
    }
    HistoryWindow window;
    window.openFiles({path});
    HistoryPlot& plot = window.plot();
    const double end = static_cast<double>(secondsOf({2021, 3, 15, 12, 9, 59})) * 1000;
    // The last minute, a little past the newest record as "everything" shows it.
    plot.setView(end - 60000, end + 60000);
    const double span = plot.viewEnd() - plot.viewStart();
    for (int s = 600; s < 630; ++s) {
        record(path, {2021, 3, 15, 12, s / 60, s % 60}, readingsFor(s));
    }
    touchLater(path, 2);
    window.refreshFiles();
    EXPECT_GE(plot.viewEnd(), end + 30000);
    EXPECT_NEAR(plot.viewEnd() - plot.viewStart(), span, 1);
    // Further back, the view stays where it is.
    const double start = end - 300000;
    plot.setView(start, start + 60000);
    record(path, {2021, 3, 15, 12, 10, 30}, readingsFor(630));
    touchLater(path, 4);
    window.refreshFiles();
    EXPECT_EQ(window.recording().timeline().size(), 631u);
    EXPECT_DOUBLE_EQ(plot.viewStart(), start);
}

TEST(Follow, TheWindowShowsNewRecordsWithinTwoSeconds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO2021315.csv"));
    startDay(path);
    record(path, {2021, 3, 15, 12, 0, 0}, readingsFor(0));
    HistoryWindow window;
    window.openFiles({path});
    window.show();
    ASSERT_EQ(window.recording().timeline().size(), 1u);
    record(path, {2021, 3, 15, 12, 0, 1}, readingsFor(1));
    record(path, {2021, 3, 15, 12, 0, 2}, readingsFor(2));
    touchLater(path, 2);
    QUVO_WAIT_EQ(window.recording().timeline().size(), 3u, 2500);
    // The plot showed everything and still does, newest record included.
    EXPECT_GE(window.plot().viewEnd(),
              static_cast<double>(secondsOf({2021, 3, 15, 12, 0, 2})) * 1000);
}

}  // namespace
}  // namespace quvo::history
