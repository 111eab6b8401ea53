// The parallel read against the one-file-at-a-time read on the same files: the same records in
// the same order, the same decimals, the same minima and maxima over any stretch, the same lines
// told as skipped, whatever the size of the parts (so that part edges fall at line starts, in the
// middle of lines, on a CR before its LF).

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>

#include "history/data/day_source.hpp"
#include "history/data/parallel_read.hpp"
#include "history/data/recording.hpp"
#include "history/day_files.hpp"
#include "support/test_support.hpp"

namespace quvo::history {
namespace {

using test::readingsFor;
using test::record;
using test::startDay;

// The time line as the files read one by one make it.
Timeline oneByOne(const QStringList& paths, std::vector<Skipped>& skipped) {
    Timeline t;
    for (qsizetype k = 0; k < paths.size(); ++k) {
        DaySource source(paths[k]);
        DaySource::Update update = source.refresh();
        t.setSource(static_cast<int>(2 * k), std::move(update.readings));
        skipped.push_back(source.skipped());
    }
    return t;
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void expectSame(const Timeline& expected, const Timeline& got, const std::string& label) {
    ASSERT_EQ(got.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(got.ms(i), expected.ms(i)) << label << " record " << i;
        for (int c = 0; c < kChannelCount; ++c) {
            const auto channel = static_cast<Channel>(c);
            ASSERT_TRUE(sameBits(got.value(channel, i), expected.value(channel, i)))
                << label << " record " << i << " readout " << c;
            ASSERT_EQ(got.decimals(channel, i), expected.decimals(channel, i))
                << label << " record " << i << " readout " << c;
        }
    }
    std::mt19937 random(7);
    for (int k = 0; k < 300; ++k) {
        std::size_t a = random() % (expected.size() + 1);
        std::size_t b = random() % (expected.size() + 1);
        if (a > b) {
            std::swap(a, b);
        }
        for (int c = 0; c < kChannelCount; ++c) {
            const Range want = expected.range(static_cast<Channel>(c), a, b);
            const Range have = got.range(static_cast<Channel>(c), a, b);
            ASSERT_EQ(have.empty(), want.empty()) << label;
            if (!want.empty()) {
                ASSERT_EQ(have.min, want.min) << label;
                ASSERT_EQ(have.max, want.max) << label;
            }
        }
    }
    EXPECT_EQ(got.breakGapMs(), expected.breakGapMs()) << label;
}

class ParallelRead : public ::testing::Test {
  protected:
    // Two days of records at several a second, with overloads, decimals that change, foreign
    // lines in the middle and, in the second, a torn oldest record with no line end.
    void SetUp() override {
        for (int day = 0; day < 2; ++day) {
            const QString path = dir_.filePath(QStringLiteral("QUVO202131%1.csv").arg(5 + day));
            startDay(path);
            for (int k = 0; k < 150; ++k) {
                dailylog::Readings r = readingsFor(k, k % 37 == 5 ? "-OVLD-" : nullptr);
                if (k % 50 > 30) {
                    r.current = "50.500";  // decimals of their own for a stretch
                }
                record(path, {2021, 3, 15 + day, 10, k / 3 / 60, k / 3 % 60}, r);
            }
            std::string bytes = quvo::test::readFile(path);
            bytes.insert(121 + 95 * 20, "a line of no record\r\n\r\n");
            if (day == 1) {
                bytes.resize(bytes.size() - 40);  // the oldest record torn, its line end gone
            }
            quvo::test::writeFile(path, bytes);
            paths_ << path;
        }
    }
    QTemporaryDir dir_;
    QStringList paths_;
};

TEST_F(ParallelRead, GivesWhatTheOneByOneReadGivesAtEveryPartSize) {
    for (const QStringList& paths : {paths_, QStringList{paths_[1], paths_[0]}}) {
        std::vector<Skipped> skipped;
        const Timeline expected = oneByOne(paths, skipped);
        ASSERT_GT(expected.size(), 250u);
        EXPECT_GE(skipped[0].count + skipped[1].count, 3);  // foreign lines and the torn one
        for (const qint64 part : {2, 3, 50, 94, 95, 96, 97, 121, 122, 1000, 4096, 1 << 20}) {
            for (const int threads : {1, 4}) {
                Timeline t;
                const auto reads = readInParallel(
                    paths, t, {.threads = threads, .partBytes = part, .afterLook = {}});
                const std::string label = "part " + std::to_string(part) + ", " +
                                          std::to_string(threads) + " threads, " +
                                          paths[0].right(9).toStdString() + " first";
                ASSERT_TRUE(reads) << label;
                expectSame(expected, t, label);
                for (std::size_t k = 0; k < 2; ++k) {
                    EXPECT_TRUE((*reads)[k].error.isEmpty()) << label;
                    EXPECT_EQ((*reads)[k].skipped.count, skipped[k].count) << label;
                    EXPECT_EQ((*reads)[k].skipped.firstLine, skipped[k].firstLine) << label;
                }
            }
        }
    }
}

TEST_F(ParallelRead, AFileThatCannotBeReadIsToldAndTheOthersAreRead) {
    Timeline t;
    const auto reads = readInParallel({paths_[0], dir_.filePath(QStringLiteral("none.csv"))}, t);
    ASSERT_TRUE(reads);
    EXPECT_TRUE((*reads)[0].error.isEmpty());
    EXPECT_FALSE((*reads)[1].error.isEmpty());
    std::vector<Skipped> skipped;
    expectSame(oneByOne({paths_[0]}, skipped), t, "one file");
}

// A recorder's batch renamed into place while the parts are being read: every part opens the file
// anew, so parts of the old and the new file must not be put together (nor the new file's records
// followed later from the old one's size). That file is left to be read again by itself; the
// others stand as read.
TEST_F(ParallelRead, AFileReplacedWhileItIsReadIsLeftToBeReadAgain) {
    const QString path = paths_[0];
    std::string newer = quvo::test::readFile(path);
    for (int k = 0; k < 5; ++k) {
        newer.insert(dailylog::kHeader.size(),
                     dailylog::recordText({2021, 3, 15, 11, 0, k}, readingsFor(200 + k)));
    }
    int looks = 0;
    ParallelReadOptions options{.threads = 4, .partBytes = 500, .afterLook = {}};
    options.afterLook = [&] {
        ++looks;
        const QString fresh = dir_.filePath(QStringLiteral("fresh"));
        quvo::test::writeFile(fresh, newer);
        QFile f(fresh);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        f.close();
        ASSERT_EQ(
            std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()),
            0);
    };
    Timeline t;
    const auto reads = readInParallel(paths_, t, options);
    EXPECT_EQ(looks, 1);
    ASSERT_TRUE(reads);
    EXPECT_TRUE((*reads)[0].changed);
    EXPECT_FALSE((*reads)[1].changed);
    EXPECT_TRUE((*reads)[1].error.isEmpty());
    std::vector<Skipped> skipped;
    expectSame(oneByOne({paths_[1]}, skipped), t, "the other file");
}

// Days further apart than the narrow time column holds: the recording reads them one by one.
TEST_F(ParallelRead, DaysFarApartAreReadOneByOne) {
    const QString later = dir_.filePath(QStringLiteral("QUVO2021615.csv"));
    startDay(later);
    record(later, {2021, 6, 15, 9, 0, 0}, readingsFor(1));
    Timeline t;
    EXPECT_FALSE(readInParallel({paths_[0], later}, t));
    Recording recording;
    recording.open({paths_[0], later});
    std::vector<Skipped> skipped;
    const Timeline expected = oneByOne({paths_[0], later}, skipped);
    expectSame(expected, recording.timeline(), "far apart");
    EXPECT_TRUE(recording.errors().isEmpty());
}

}  // namespace
}  // namespace quvo::history
