// The day's log file: name, header, time text, record placement, and writes that leave the file
// whole when they are interrupted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>

#include "log/daily_log.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

using test::readFile;
using test::writeFile;

std::string bytes(const QByteArray& a) {
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

TEST(DailyLog, HeaderIsTheGbkTitleLine) {
    EXPECT_EQ(dailylog::kHeader,
              gbkFromUtf8("Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
                          "Electricity quantity(mAh),,Temperature(℃),,Note,"));
    EXPECT_EQ(dailylog::kHeader.size(), 119u);
}

TEST(DailyLog, FileNameHasNoLeadingZeros) {
    EXPECT_EQ(dailylog::fileName({2021, 3, 5, 11, 37, 7}), QStringLiteral("QUVO202135.csv"));
    EXPECT_EQ(dailylog::fileName({2021, 12, 31, 0, 0, 0}), QStringLiteral("QUVO20211231.csv"));
    // 11 January and 1 November of a year write the same file.
    EXPECT_EQ(dailylog::fileName({2021, 1, 11, 0, 0, 0}), QStringLiteral("QUVO2021111.csv"));
    EXPECT_EQ(dailylog::fileName({2021, 11, 1, 0, 0, 0}), QStringLiteral("QUVO2021111.csv"));
}

TEST(DailyLog, TimeTextStopsAtTheLastUnitThatIsNotZero) {
    struct Row {
        LocalTime time;
        const char* text;  // UTF-8
    };
    const Row rows[] = {
        {{2021, 3, 5, 11, 37, 7}, "2021年3月5日11时37分7秒"},
        {{2021, 3, 5, 11, 5, 0}, "2021年3月5日11时5分"},
        {{2021, 3, 5, 11, 0, 0}, "2021年3月5日11时"},
        {{2021, 3, 5, 0, 0, 9}, "2021年3月5日0时0分9秒"},
        {{2021, 3, 5, 0, 5, 0}, "2021年3月5日0时5分"},
        {{2021, 3, 5, 0, 0, 0}, "2021年3月5日"},
        {{2021, 12, 31, 23, 59, 59}, "2021年12月31日23时59分59秒"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dailylog::timeText(row.time), gbkFromUtf8(row.text)) << row.text;
    }
}

TEST(DailyLog, RecordHasSeventeenFieldsWithTheirUnits) {
    const dailylog::Readings r{"1.5", "2.00", "3.0", "-OVLD-", "0.0014", "0.0003", "25.3", "", "0"};
    EXPECT_EQ(dailylog::recordText({2021, 3, 5, 11, 0, 0}, r),
              gbkFromUtf8("\r\n2021年3月5日11时,1.5,V,2.00,mA,3.0,mW,-OVLD-,mR,0.0014,mWh,"
                          "0.0003,mAh,25.3,℃,,0"));
}

TEST(DailyLog, RecordGoesUnderTheHeaderAndAShortFileGetsOneFirst) {
    const std::string header(dailylog::kHeader);
    struct Row {
        std::string content;
        std::string result;
    };
    const Row rows[] = {
        {header + "\r\n", header + "\r\nR\r\n"},
        {header + "\r\nold\r\n", header + "\r\nR\r\nold\r\n"},
        {header, header + "\r\nR"},
        // The header write was cut short: completed as it would have been.
        {"", header + "\r\nR\r\n"},
        {"Time(H:M", header + "\r\nR\r\n"},
        // Bytes of another kind stay, below the records.
        {"x,y\r\n", header + "\r\nR\r\nx,y\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.content);
        const QByteArray content(row.content.data(), static_cast<qsizetype>(row.content.size()));
        EXPECT_EQ(bytes(dailylog::withRecord(content, "\r\nR")), row.result);
    }
}

TEST(DailyLog, TemporaryNamesAreTheSaveFilesOwn) {
    const QString day = QStringLiteral("QUVO202135.csv");
    struct Row {
        const char* name;
        bool temporary;
    };
    const Row rows[] = {
        {"QUVO202135.csv.vnUpiS", true},   {"QUVO202135.csv.AYrLSp", true},
        {"QUVO202135.csv.backup", false},  {"QUVO202135.csv.BACKUP", false},
        {"QUVO202135.csv.Backup", false},  {"QUVO202135.csv.vnUpi", false},
        {"QUVO202135.csv.vnUpiSx", false}, {"QUVO202135.csv.vnU1iS", false},
        {"QUVO202135.csv.bak", false},     {"QUVO202135.csvXvnUpiS", false},
        {"QUVO2021351.csv.vnUpiS", false}, {"xQUVO202135.csv.vnUpi", false},
        {"quvo202135.csv.vnUpiS", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isTemporaryName(QString::fromLatin1(row.name), day), row.temporary) << row.name;
    }
}

// A write killed half-way (here: the process dies after half of the new content) leaves the
// file as it was; whatever temporary copy a file system keeps around goes with the next write.
TEST(DailyLog, AnInterruptedWriteLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO202135.csv"));
    std::string old = std::string(dailylog::kHeader) + "\r\n";
    for (int k = 0; k < 2000; ++k) {
        old += "\r\nrecord " + std::to_string(k);
    }
    old += "\r\n";
    writeFile(path, old);
    // A copy left between the save file's link and rename, and files that only look like one.
    writeFile(path + QStringLiteral(".AbCdEf"), std::string(dailylog::kHeader).substr(0, 40));
    writeFile(path + QStringLiteral(".QwErTy"), "not a log");
    writeFile(path + QStringLiteral(".backup"), old);
    writeFile(dir.filePath(QStringLiteral("QUVO2021351.csv.AbCdEf")), "");

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        dailylog::insertRecord(path, "\r\nnew", [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFile(path), old);

    ASSERT_TRUE(dailylog::insertRecord(path, "\r\nnew").written);
    EXPECT_EQ(readFile(path), std::string(dailylog::kHeader) + "\r\nnew" + old.substr(119));
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("QUVO202135.csv"),
                                 QStringLiteral("QUVO202135.csv.QwErTy"),
                                 QStringLiteral("QUVO202135.csv.backup"),
                                 QStringLiteral("QUVO2021351.csv.AbCdEf")}));
}

// A record that no longer fits on the disk is lost, and only that record: the day's file stays
// as it was instead of being cut short where the disk ran out.
TEST(DailyLog, ARecordThatDoesNotFitLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("QUVO202135.csv"));
    const std::string old =
        std::string(dailylog::kHeader) + "\r\n" + std::string(3000, 'r') + "\r\n";
    writeFile(path, old);
    {
        const test::FileSizeLimit disk(2048);
        const dailylog::Outcome outcome = dailylog::insertRecord(path, "\r\nnew");
        EXPECT_FALSE(outcome.written);
        EXPECT_FALSE(outcome.error.isEmpty());
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("QUVO202135.csv")});
}

}  // namespace
}  // namespace quvo
