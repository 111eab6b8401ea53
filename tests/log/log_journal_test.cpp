// The journal read a block at a time agrees with the journal read whole: damage anywhere, also
// across the loader's block boundaries and longer than a block, sets aside the same pieces and
// leaves the same records, in order.

#include "log/log_journal.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <string>
#include <vector>

#include "log/daily_log.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

QByteArray record(int n) {
    const LocalTime t{2021, 3, 5, n / 3600 % 24, n / 60 % 60, n % 60};
    const dailylog::Readings r{
        intToText(n), "100.00", "500.00", "0.0500", "0", "0", "+25.0", "QUVO_T", "1",
    };
    const Text text = dailylog::recordText(t, r);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray entry(const QByteArray& r) {
    return "R " + QByteArray::number(r.size()) + "\n" + r + "\n";
}

TEST(Journal, ReadABlockAtATimeItTakesWhatTheWholeReadTakes) {
    const QString day = QStringLiteral("QUVO202135.csv");
    // About 4 MiB of entries; damage after every few thousand, one of them 3 MiB of garbage.
    QByteArray bytes = "Records of QUVO202135.csv that are not in it yet.\n";
    int damaged = 0;
    for (int n = 1; n <= 40000; ++n) {
        bytes += entry(record(n));
        if (n % 9000 == 0) {
            const QByteArray r = record(n);
            bytes += "R " + QByteArray::number(r.size() + 2) + "\n" + r + "\n";
            ++damaged;
        }
        if (n == 20000) {
            bytes += QByteArray(3 << 20, 'x') + "\n";
            ++damaged;
        }
    }
    bytes += "R 90\n\r\n2021";  // and the end cut short
    ++damaged;

    QTemporaryDir dir;
    const QString path = dir.filePath(dailylog::journalName(day));
    test::writeFile(path, bytes.toStdString());
    const dailylog::JournalContent whole = dailylog::readJournal(bytes, -1, day);
    EXPECT_EQ(whole.pending.size(), 40000u);
    EXPECT_EQ(whole.setAside, static_cast<std::size_t>(damaged));

    dailylog::Journal journal(path, day);
    QString error;
    ASSERT_TRUE(journal.load(-1, &error)) << error.toStdString();
    EXPECT_EQ(journal.setAside().count, static_cast<std::size_t>(damaged));
    std::vector<QByteArray> records;
    for (const dailylog::Journal::Span& span : journal.spans()) {
        ASSERT_TRUE(journal.readSpan(span, &records, &error)) << error.toStdString();
    }
    EXPECT_TRUE(records == whole.pending);
    EXPECT_EQ(journal.pendingCount(), records.size());

    // Rewritten without the damage: a second load sets nothing aside and keeps every record.
    dailylog::Journal again(path, day);
    ASSERT_TRUE(again.load(-1, &error));
    EXPECT_EQ(again.setAside().count, 0u);
    EXPECT_EQ(again.pendingCount(), 40000u);
    const std::string aside = test::readFile(dir.filePath(dailylog::setAsideName(day)));
    EXPECT_NE(aside.find("X 3145729 not an entry of the journal\n"), std::string::npos);
}

// A journal that could not be read (a read error, a stop during the load) is left as it is on
// the disk: the records in it are the only copy, so no record is appended after unread bytes
// and nothing of it is cut, until a load reads it whole.
TEST(Journal, AJournalNotReadWholeIsNeverCutOrWrittenInto) {
    const QString day = QStringLiteral("QUVO202135.csv");
    QTemporaryDir dir;
    const QString path = dir.filePath(dailylog::journalName(day));
    const QByteArray before =
        "Records of QUVO202135.csv that are not in it yet.\n" + entry(record(1)) + entry(record(2));
    test::writeFile(path, before.toStdString());

    std::atomic<bool> stop{true};
    dailylog::Journal journal(path, day, &stop);
    QString error;
    ASSERT_FALSE(journal.load(-1, &error));
    stop = false;
    EXPECT_FALSE(journal.append(record(3), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::readFile(path), before.toStdString());

    // Read whole, it takes records again after the ones it had.
    ASSERT_TRUE(journal.load(-1, &error)) << error.toStdString();
    EXPECT_EQ(journal.pendingCount(), 2u);
    ASSERT_TRUE(journal.append(record(3), &error)) << error.toStdString();
    EXPECT_EQ(test::readFile(path), (before + entry(record(3))).toStdString());
}

}  // namespace
}  // namespace quvo
