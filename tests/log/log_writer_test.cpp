// The writer of the day's files: batches that end in the same bytes as one record at a time, the
// journal that a crash leaves merged exactly once, the folder's lock, links in the file's place,
// and records of a day that ends before they are written.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "log/daily_log.hpp"
#include "log/folder_lock.hpp"
#include "log/log_journal.hpp"
#include "log/log_writer.hpp"
#include "log/record_times.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

using test::readFile;
using test::writeFile;

const LocalTime kMorning{2021, 3, 5, 9, 0, 0};

std::string header() {
    return std::string(dailylog::kHeader) + "\r\n";
}

// Record n of the morning: its own second and voltage.
QByteArray record(int n, const LocalTime& day = kMorning) {
    LocalTime t = day;
    t.minute = n / 60 % 60;
    t.second = n % 60;
    const dailylog::Readings r{
        intToText(n), "100.00", "500.00", "0.0500", "0", "0", "+25.0", "QUVO_T", "1",
    };
    const Text text = dailylog::recordText(t, r);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// What the file holds when each record goes under the header on its own.
std::string oneAtATime(std::string content, const std::vector<int>& records) {
    for (int n : records) {
        const QByteArray r = record(n);
        const QByteArray next = dailylog::withRecord(
            QByteArrayView(content.data(), static_cast<qsizetype>(content.size())),
            std::string_view(r.constData(), static_cast<std::size_t>(r.size())));
        content.assign(next.constData(), static_cast<std::size_t>(next.size()));
    }
    return content;
}

// Reports of a writer, the last one kept.
struct Reports {
    explicit Reports(DailyLogWriter& writer) {
        QObject::connect(&writer, &DailyLogWriter::reported, &writer,
                         [this](bool isOk, const QString&, const QString& why) {
                             ok = isOk;
                             reason = why;
                         });
    }
    bool ok = true;
    QString reason;
};

class LogWriter : public ::testing::Test {
  protected:
    QString day(const LocalTime& t = kMorning) const { return dir.filePath(dailylog::fileName(t)); }
    QString journal(const LocalTime& t = kMorning) const {
        return dir.filePath(dailylog::journalName(dailylog::fileName(t)));
    }
    // The folder's files, but for the days' times files, which stay beside the days' files.
    QStringList files() const {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".times")); });
        names.sort();
        return names;
    }

    QTemporaryDir dir;
};

// A file past the small size takes its records in batches: it lags while a batch fills, each
// batch goes in whole, and a clean stop puts the rest in; the bytes are those of one record at a
// time, and a short file keeps every byte it had.
TEST_F(LogWriter, BatchesEndInTheBytesOfOneRecordAtATime) {
    const std::string old = header() + std::string(4000, 'o') + "\r\n";
    struct Row {
        const char* what;
        std::string content;
        LogWriterPolicy policy;
        int batch;  // records that make the first batch go in
    };
    const Row rows[] = {
        {"a small file: every record at once", old, {}, 1},
        {"batches of four",
         old,
         {.smallFile = 0, .bytesPerRecord = 1031},
         4},  // 4 x 1031 > 4121 bytes
        {"a file shorter than its header", "Time(H:M", {.smallFile = 0, .bytesPerRecord = 3}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(day(), row.content);
        DailyLogWriter writer(dir.path(), row.policy);
        LocalTime t = kMorning;
        std::vector<int> taken;
        for (int n = 1; n <= 6; ++n) {
            writer.take(t, record(n));
            writer.waitUntilIdle();
            taken.push_back(n);
            if (n < row.batch) {
                EXPECT_EQ(readFile(day()), row.content) << "after record " << n;
            } else if (n == row.batch) {
                EXPECT_EQ(readFile(day()), oneAtATime(row.content, taken));
            }
        }
        writer.flush();
        writer.waitUntilIdle();
        EXPECT_EQ(readFile(day()), oneAtATime(row.content, taken));
        EXPECT_EQ(files(), QStringList{dailylog::fileName(kMorning)}) << "journal and lock gone";
    }
}

// However large the file, a record waits no longer than the lag allows by the ticks' clock.
TEST_F(LogWriter, ARecordWaitsNoLongerThanTheLag) {
    const std::string old = header() + std::string(4000, 'o') + "\r\n";
    writeFile(day(), old);
    DailyLogWriter writer(dir.path(), {.smallFile = 0, .bytesPerRecord = 1, .maxLagSeconds = 30});
    // The lag is counted on the monotonic clock: a wall clock set back meanwhile changes nothing.
    const auto at = [](int second, std::int64_t steadyMs) {
        LocalTime t{2021, 3, 5, 9, 0, second};
        t.steadyMs = steadyMs;
        return t;
    };
    writer.take(at(0, 100'000), record(1));
    writer.waitUntilIdle();
    EXPECT_EQ(readFile(day()), old);
    writer.take(at(0, 129'000), record(2));
    writer.waitUntilIdle();
    EXPECT_EQ(readFile(day()), old);
    writer.take(at(0, 130'000), record(3));
    writer.waitUntilIdle();
    EXPECT_EQ(readFile(day()), oneAtATime(old, {1, 2, 3}));
}

// Records taken while a batch is written wait for a batch of their own: the batch that goes on
// does not make another rewrite of the whole file due for the few that came meanwhile.
TEST_F(LogWriter, RecordsTakenDuringABatchCountTowardsTheNextOne) {
    const std::string old = header() + std::string(1000000, 'o') + "\r\n";
    writeFile(day(), old);
    // Four records make a batch due; the batch copies the old file a kilobyte a step, so the
    // fifth record, taken at once after the fourth, comes while it is written.
    const auto perRecord = static_cast<qint64>(old.size() / 4 + 1);
    DailyLogWriter writer(dir.path(),
                          {.smallFile = 0, .bytesPerRecord = perRecord, .chunkBytes = 1024});
    for (int n = 1; n <= 5; ++n) {
        writer.take(kMorning, record(n));
    }
    writer.waitUntilIdle();
    EXPECT_EQ(writer.stats().batches, 1);
    EXPECT_TRUE(readFile(day()) == oneAtATime(old, {1, 2, 3, 4})) << "the first four records";
    writer.flush();
    writer.waitUntilIdle();
    EXPECT_TRUE(readFile(day()) == oneAtATime(old, {1, 2, 3, 4, 5})) << "all five records";
}

// The records of a day go into that day's file when the next day has begun, before it starts.
TEST_F(LogWriter, ADaysRecordsGoIntoItsFileAfterMidnight) {
    const LocalTime late{2021, 3, 5, 23, 59, 59};
    const LocalTime next{2021, 3, 6, 0, 0, 0};
    writeFile(day(late), header());
    DailyLogWriter writer(dir.path(), {.smallFile = 0, .bytesPerRecord = 1});
    writer.take(late, record(1));
    writer.take(next, record(2));  // the new day's first tick: its header alone
    writer.waitUntilIdle();
    EXPECT_EQ(readFile(day(late)), oneAtATime(header(), {1}));
    EXPECT_EQ(readFile(day(next)), header());
}

// What a kill leaves in the journal goes in at the next start, each record once, in order: a
// journal whose last batch was renamed into place before the kill, one whose batch was not, and
// one whose last entry the kill cut short.
TEST_F(LogWriter, WhatACrashLeftGoesInOnceAtTheNextStart) {
    struct Row {
        const char* what;
        bool renamed;   // the noted batch of records 1 and 2 reached the day's file
        bool cutShort;  // a third entry cut off in the middle
    };
    const Row rows[] = {
        {"batch renamed", true, false},
        {"batch not renamed", false, false},
        {"last entry cut short", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string merged = oneAtATime(header(), {1, 2});
        {
            writeFile(day(), header());
            dailylog::Journal left(journal(), dailylog::fileName(kMorning));
            QString error;
            ASSERT_TRUE(left.load(static_cast<qint64>(header().size()), &error));
            ASSERT_TRUE(left.append(record(1), &error) && left.append(record(2), &error));
            ASSERT_TRUE(left.noteBatch(2, static_cast<qint64>(merged.size()), &error));
            ASSERT_TRUE(left.append(record(3), &error));
        }
        if (row.renamed) {
            writeFile(day(), merged);
        }
        if (row.cutShort) {
            QFile f(journal());
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("R 40\n\r\nrecord 4 cut");
        }
        {
            DailyLogWriter writer(dir.path());
            writer.waitUntilIdle();
            EXPECT_EQ(readFile(day()), oneAtATime(header(), {1, 2, 3}));
            // What the power cut left of the last entry is set aside, not dropped unseen.
            QStringList left{dailylog::fileName(kMorning)};
            if (row.cutShort) {
                left.append(dailylog::setAsideName(left.front()));
            }
            EXPECT_EQ(files(), left);
            // Records after the start go on top, and nothing of the journal comes back.
            writer.take(kMorning, record(5));
        }
        EXPECT_EQ(readFile(day()), oneAtATime(header(), {1, 2, 3, 5}));
        QFile::remove(day());
        QFile::remove(dir.filePath(dailylog::setAsideName(dailylog::fileName(kMorning))));
    }
}

// While recording on a small day's file, a journal whose records are all in stays for the next
// record instead of being made and removed at every tick; it goes when recording stops, and one
// that a kill left with nothing pending goes at the next start. No state it is left in puts a
// record in twice, and one removed meanwhile is begun afresh.
TEST_F(LogWriter, AJournalWithEveryRecordInStaysWhileRecordingAndGoesAfter) {
    const QString name = dailylog::fileName(kMorning);
    const auto pendingNow = [&] {
        const std::string bytes = readFile(journal());
        return dailylog::readJournal(
                   QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                   QFileInfo(day()).size(), name)
            .pending.size();
    };
    std::vector<int> taken;
    std::string killed;
    {
        DailyLogWriter writer(dir.path());
        writer.startRecording(kMorning);
        writer.take(kMorning, record(0));  // the header alone
        for (int n = 1; n <= 4; ++n) {
            if (n == 3) {
                ASSERT_TRUE(QFile::remove(journal()));
            }
            writer.take(kMorning, record(n));
            writer.waitUntilIdle();
            taken.push_back(n);
            EXPECT_EQ(readFile(day()), oneAtATime(header(), taken)) << "record " << n;
            ASSERT_TRUE(QFileInfo::exists(journal())) << "record " << n;
            EXPECT_EQ(pendingNow(), 0u) << "record " << n;
        }
        EXPECT_TRUE(readFile(journal()).starts_with("Records of ")) << "begun afresh";
        // What a kill leaves: the journal as it stands.
        killed = readFile(journal());
        writer.flush();
        writer.waitUntilIdle();
        EXPECT_EQ(files(), QStringList{name});
    }
    writeFile(journal(), killed);
    {
        DailyLogWriter writer(dir.path());
        writer.waitUntilIdle();
        EXPECT_EQ(files(), QStringList{name});
        writer.take(kMorning, record(5));
    }
    taken.push_back(5);
    EXPECT_EQ(readFile(day()), oneAtATime(header(), taken));
    EXPECT_EQ(files(), QStringList{name});
}

// While a journal stays between records, the day's file's renames need not be on the disk yet: a
// power cut may leave any of the day's file's versions since the journal began, and the journal
// as it stood. Whichever it is, the next start puts every record in, once and in order.
TEST_F(LogWriter, AKeptJournalBringsBackEveryRecordWhicheverDaysFileAPowerCutLeft) {
    std::vector<std::string> versions;  // the day's file after each tick
    std::string journalLeft;
    std::vector<int> taken;
    {
        DailyLogWriter writer(dir.path());
        writer.startRecording(kMorning);
        writer.take(kMorning, record(0));  // the header alone
        writer.waitUntilIdle();
        versions.push_back(readFile(day()));
        for (int n = 1; n <= 4; ++n) {
            writer.take(kMorning, record(n));
            writer.waitUntilIdle();
            taken.push_back(n);
            versions.push_back(readFile(day()));
        }
        ASSERT_EQ(versions.back(), oneAtATime(header(), taken));
        journalLeft = readFile(journal());
    }
    for (std::size_t v = 0; v < versions.size(); ++v) {
        writeFile(day(), versions[v]);
        writeFile(journal(), journalLeft);
        {
            DailyLogWriter writer(dir.path());
            writer.waitUntilIdle();
        }
        EXPECT_EQ(readFile(day()), oneAtATime(header(), taken)) << "version " << v;
        EXPECT_EQ(files(), QStringList{dailylog::fileName(kMorning)}) << "version " << v;
    }
}

// A journal's first line and its entries, as a writer writes them.
std::string journalOf(const std::vector<QByteArray>& entries) {
    std::string bytes = "Records of a day's file that are not in it yet.\n";
    for (const QByteArray& e : entries) {
        bytes += e.toStdString();
    }
    return bytes;
}
QByteArray entry(const QByteArray& record) {
    return "R " + QByteArray::number(record.size()) + "\n" + record + "\n";
}

// One damaged entry in the middle of a journal: it goes into the .bad file with why, and every
// whole record after it still goes into the day's file, once and in order.
TEST_F(LogWriter, ADamagedJournalEntryIsSetAsideAndTheRecordsAfterItGoIn) {
    QByteArray other = record(99);
    other.replace("2021", "2019");
    QByteArray garbled = record(99);
    garbled.replace(",100.00,", ",1OO.00,");
    const QByteArray r99 = record(99);
    struct Row {
        const char* what;
        QByteArray bad;
        const char* reason;  // of the first
        qint64 count = 1;
    };
    const Row rows[] = {
        {"a length that does not match",
         "R " + QByteArray::number(r99.size() - 3) + "\n" + r99 + "\n", "length"},
        {"a length past the end of the journal", "R 600\n" + r99 + "\n", "length"},
        {"CR LF inside", entry(r99 + record(98)), "CR or LF"},
        {"another date", entry(other), "2019-03-05"},
        {"a field that does not parse", entry(garbled), "field 4"},
        {"bytes that are no entry", "\x01\xFFgarbage\nno entry\n", "not an entry"},
        {"three in a row, each set aside on its own",
         "R 7\n" + r99 + "\n" + entry(r99 + record(98)) + entry(other), "length", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(day(), header());
        std::vector<QByteArray> entries;
        std::vector<int> valid;
        for (int n = 1; n <= 20; ++n) {
            entries.push_back(entry(record(n)));
            valid.push_back(n);
            if (n == 10) {
                entries.push_back(row.bad);
            }
        }
        writeFile(journal(), journalOf(entries));
        qint64 count = 0;
        QString reason;
        {
            DailyLogWriter writer(dir.path());
            QObject::connect(
                &writer, &DailyLogWriter::setAside, &writer,
                [&](const QString& path, qint64 n, const QString& why) {
                    EXPECT_EQ(path,
                              dir.filePath(dailylog::setAsideName(dailylog::fileName(kMorning))));
                    count += n;
                    reason = why;
                });
            writer.waitUntilIdle();
        }
        EXPECT_EQ(readFile(day()), oneAtATime(header(), valid));
        EXPECT_EQ(count, row.count);
        EXPECT_TRUE(reason.contains(QLatin1String(row.reason))) << reason.toStdString();
        const QString bad = dir.filePath(dailylog::setAsideName(dailylog::fileName(kMorning)));
        const std::string aside = readFile(bad);
        if (row.count == 1) {
            EXPECT_NE(aside.find(row.bad.toStdString()), std::string::npos) << aside;
        } else {
            EXPECT_NE(aside.find(("R 7\n" + r99 + "\n").toStdString()), std::string::npos);
        }
        EXPECT_NE(aside.find(reason.toStdString()), std::string::npos) << aside;
        EXPECT_EQ(files(), (QStringList{dailylog::fileName(kMorning), QFileInfo(bad).fileName()}));
        QFile::remove(bad);
    }
}

// The writer says what it did with each record: the day's first tick makes the header alone,
// a record goes into the journal, one of another day is set aside, one with nowhere to go fails.
TEST_F(LogWriter, EachRecordIsReportedAsItWasWritten) {
    DailyLogWriter writer(dir.path());
    std::vector<std::pair<quint64, RecordWrite>> said;
    QObject::connect(
        &writer, &DailyLogWriter::recordWritten, &writer,
        [&](quint64 sequence, RecordWrite what) { said.emplace_back(sequence, what); });
    QByteArray other = record(3);
    other.replace("2021", "2019");
    std::vector<quint64> sequences;
    sequences.push_back(writer.take(kMorning, record(1)));
    sequences.push_back(writer.take(kMorning, record(2)));
    sequences.push_back(writer.take(kMorning, other));
    writer.waitUntilIdle();
    ASSERT_TRUE(QFile::remove(day()));
    ASSERT_TRUE(QDir().mkdir(day()));  // a folder in the file's place
    sequences.push_back(writer.take(kMorning, record(4)));
    writer.stop();
    sequences.push_back(writer.take(kMorning, record(5)));  // after the stop
    QCoreApplication::sendPostedEvents(&writer, QEvent::MetaCall);
    const std::vector<RecordWrite> expected = {RecordWrite::HeaderOnly, RecordWrite::Kept,
                                               RecordWrite::SetAside, RecordWrite::Failed,
                                               RecordWrite::Failed};
    ASSERT_EQ(said.size(), expected.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(said[i].first, sequences[i]) << i;
        EXPECT_EQ(said[i].second, expected[i]) << i;
    }
    ASSERT_TRUE(QDir().rmdir(day()));
    EXPECT_NE(readFile(dir.filePath(dailylog::setAsideName(dailylog::fileName(kMorning))))
                  .find(other.toStdString()),
              std::string::npos);
}

// While one writer records into the folder, another refuses and says why; once the first has
// stopped, the other records.
TEST_F(LogWriter, ASecondWriterInTheFolderRefusesWhileTheFirstRecords) {
    writeFile(day(), header());
    DailyLogWriter first(dir.path());
    DailyLogWriter second(dir.path());
    Reports secondSays(second);
    // Each takes the lock for a moment at its start to look for a crash's journal; the first
    // record comes once both have let it go.
    first.waitUntilIdle();
    second.waitUntilIdle();
    first.take(kMorning, record(1));
    first.waitUntilIdle();
    second.take(kMorning, record(2));
    second.waitUntilIdle();
    EXPECT_FALSE(secondSays.ok);
    EXPECT_TRUE(secondSays.reason.contains(QStringLiteral("another copy of the program")))
        << secondSays.reason.toStdString();
    EXPECT_EQ(readFile(day()), oneAtATime(header(), {1}));

    first.flush();
    first.waitUntilIdle();
    second.take(kMorning, record(3));
    second.waitUntilIdle();
    EXPECT_TRUE(secondSays.ok) << secondSays.reason.toStdString();
    EXPECT_EQ(readFile(day()), oneAtATime(header(), {1, 3}));
}

// Another copy holds the folder's lock for a moment when it starts or checks the folder: a record
// taken then waits for it instead of being refused.
TEST_F(LogWriter, ALockHeldForAMomentIsWaitedFor) {
    writeFile(day(), header());
    DailyLogWriter writer(dir.path());
    writer.waitUntilIdle();
    Reports says(writer);
    dailylog::FolderLock other(dir.path());
    QString why;
    ASSERT_TRUE(other.acquire(&why)) << why.toStdString();
    // The other copy lets go once the worker has found the lock held.
    std::atomic<int> busy{0};
    dailylog::FolderLock::whenBusy = [&] {
        if (busy++ == 0) {
            other.release();
        }
    };
    writer.take(kMorning, record(1));
    writer.waitUntilIdle();
    dailylog::FolderLock::whenBusy = nullptr;
    EXPECT_EQ(busy, 1);
    EXPECT_TRUE(says.ok) << says.reason.toStdString();
    EXPECT_EQ(readFile(day()), oneAtATime(header(), {1}));
}

// The folder's lock is this writer's from recording started until it stops, through the idle
// moments between records and after the start-up merge; then the other copy may record.
TEST_F(LogWriter, TheLockIsHeldFromRecordingStartedUntilItStops) {
    writeFile(day(), header());
    writeFile(journal(), journalOf({entry(record(1))}));  // a start-up merge first
    DailyLogWriter writer(dir.path());
    const auto otherCanLock = [&] {
        dailylog::FolderLock other(dir.path());
        QString why;
        return other.acquire(&why);
    };
    writer.startRecording(kMorning);
    writer.waitUntilIdle();
    EXPECT_EQ(readFile(day()), oneAtATime(header(), {1}));
    EXPECT_FALSE(otherCanLock()) << "held once recording has started";
    writer.take(kMorning, record(2));
    writer.waitUntilIdle();
    EXPECT_FALSE(otherCanLock()) << "held between two records";
    writer.flush();
    writer.waitUntilIdle();
    EXPECT_TRUE(otherCanLock()) << "let go once recording has stopped";
    EXPECT_EQ(readFile(day()), oneAtATime(header(), {1, 2}));
}

// After a restart with records left in the journal, records that keep coming while the start-up
// merge is written make no rewrite of their own: one batch for them when their count is due,
// not one for every batch during which a record came.
TEST_F(LogWriter, RecordsThatComeDuringTheStartUpMergeMakeNoRewriteStorm) {
    const std::string old = header() + std::string(2 << 20, 'o') + "\r\n";
    writeFile(day(), old);
    writeFile(journal(), journalOf({entry(record(1))}));
    // 200 records make a batch due; the merge copies 16 KiB a step, so records taken every
    // millisecond keep coming while each batch is written.
    const auto perRecord = static_cast<qint64>(old.size() / 200 + 1);
    DailyLogWriter writer(dir.path(),
                          {.smallFile = 0, .bytesPerRecord = perRecord, .chunkBytes = 16 << 10});
    std::vector<int> taken{1};
    QTimer every;
    QObject::connect(&every, &QTimer::timeout, &every, [&] {
        const int n = static_cast<int>(taken.size()) + 1;
        writer.take(kMorning, record(n));
        taken.push_back(n);
        if (n == 250) {
            every.stop();
        }
    });
    every.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !every.isActive(); }, 20000));
    writer.waitUntilIdle();
    const LogWriterStats stats = writer.stats();
    EXPECT_EQ(stats.batches, 2) << "the start-up merge and the batch of 200";
    EXPECT_LE(stats.batchBytes, 2 * static_cast<qint64>(old.size()) + (1 << 20));
    writer.flush();
    writer.waitUntilIdle();
    EXPECT_TRUE(readFile(day()) == oneAtATime(old, taken)) << "every record once, in order";
}

// A stop that cannot wait gives up the start-up merge of a large file between two steps: the
// day's file stays as it was, the journal keeps the records, and the next start puts them in.
TEST_F(LogWriter, AStopThatCannotWaitLeavesTheMergeToTheNextStart) {
    const std::string old = header() + std::string(32 << 20, 'o') + "\r\n";
    writeFile(day(), old);
    writeFile(journal(), journalOf({entry(record(1)), entry(record(2))}));
    {
        DailyLogWriter writer(dir.path(), {.chunkBytes = 16 << 10});
        QElapsedTimer took;
        took.start();
        writer.stop(std::chrono::milliseconds(0));
        EXPECT_LT(took.elapsed(), 1000);
    }
    EXPECT_TRUE(readFile(day()) == old);
    EXPECT_EQ(files(), (QStringList{dailylog::fileName(kMorning),
                                    dailylog::journalName(dailylog::fileName(kMorning))}))
        << "no fresh copy left, no lock";
    {
        DailyLogWriter writer(dir.path());
        writer.waitUntilIdle();
    }
    EXPECT_TRUE(readFile(day()) == oneAtATime(old, {1, 2}));
}

// A link in the day's file's place is not followed: the file it names stays as it was, and a
// dangling one creates nothing where it points.
TEST_F(LogWriter, ALinkInTheDaysPlaceIsAFailureAndIsNotFollowed) {
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        QFile::remove(elsewhere);
        QFile::remove(day());
        if (!dangling) {
            writeFile(elsewhere, header());
        }
        ASSERT_TRUE(QFile::link(elsewhere, day()));
        DailyLogWriter writer(dir.path());
        Reports says(writer);
        writer.take(kMorning, record(1));
        writer.take(kMorning, record(2));
        writer.waitUntilIdle();
        EXPECT_FALSE(says.ok);
        EXPECT_TRUE(says.reason.contains(QStringLiteral("symbolic link")));
        EXPECT_EQ(readFile(elsewhere), dangling ? "" : header());
        EXPECT_EQ(QFileInfo::exists(elsewhere), !dangling);
    }
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Each record the journal takes gets its line in the day's times file, with its instant to the
// millisecond and the meter's presence; the header tick's record and a record set aside get none,
// and a line a crash cut short reads as no line.
TEST_F(LogWriter, EachRecordKeptHasItsInstantAndPresenceInTheTimesFile) {
    DailyLogWriter writer(dir.path(), {.smallFile = 0, .bytesPerRecord = 1});
    const auto at = [](int second, int ms) {
        LocalTime t = kMorning;
        t.second = second;
        t.millisecond = ms;
        return withInstant(t);
    };
    writer.take(at(0, 0), record(0));  // the header alone
    writer.take(at(1, 512), record(1), true);
    writer.take(at(1, 900), QByteArray("\r\nnot a record"), true);  // set aside
    writer.take(at(2, 7), record(2), false);
    writer.flush();
    writer.waitUntilIdle();
    const QString path = dir.filePath(dailylog::timesNameFor(dailylog::fileName(kMorning)));
    const std::string bytes = readFile(path);
    EXPECT_EQ(bytes.substr(0, bytes.find('\n') + 1), dailylog::kTimesHeader);
    const std::vector<dailylog::RecordTime> times =
        dailylog::readRecordTimes(QByteArray::fromStdString(bytes));
    ASSERT_EQ(times.size(), 2U);
    EXPECT_EQ(times[0].utcMs, at(1, 512).utcMs);
    EXPECT_EQ(times[0].wallSeconds, at(1, 0).wallSeconds());
    EXPECT_TRUE(times[0].present);
    EXPECT_EQ(times[1].utcMs, at(2, 7).utcMs);
    EXPECT_FALSE(times[1].present);

    // A crash cut the last line short; a stray line does not read either.
    const QByteArray damaged = QByteArray::fromStdString(bytes) + "garbage,1,2,present\n" +
                               dailylog::timesLine(at(3, 0), true).chopped(5);
    EXPECT_EQ(dailylog::readRecordTimes(damaged).size(), 2U);
}

}  // namespace
}  // namespace quvo
