// Recording onto a disk that fills up or turns read-only: the program goes on, shows that the
// record could not be written, loses no earlier record and keeps its settings file whole, and
// records again once the disk takes writes.
//
// The disk is a small tmpfs mounted over the test's folder, which needs root; as any other user
// the tests are skipped (and say so).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <memory>

#include "fault_support.hpp"
#include "log/daily_log.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"
#include "widgets/control_views.hpp"

namespace quvo {
namespace {

class DiskFault : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a small tmpfs needs root; not run as uid " << geteuid();
        }
        disk = std::make_unique<fault::MemoryDisk>(f.dir(), 256);
        ASSERT_TRUE(disk->mounted()) << "running as root, yet " << disk->error();
        f.window().onWindowCreated();
        // Recording while connected, one tick at a time.
        c().外形框1.setFillColour(kIndicatorConnected);
        c().记录数据选择框.setChecked(1);
        originalTip = label()->toolTip();
        tick();  // the day's header
        for (int i = 0; i < 5; ++i) {
            tick();
        }
        ASSERT_EQ(fault::readLog(dayFile()).records.size(), 5u);
    }
    void TearDown() override { disk.reset(); }

    Controls& c() { return f.c(); }
    QLabel* label() { return viewOf<QLabel>(&f.window(), c().标签20); }
    void tick() {
        f.clock().advance(1);
        f.window().logTick().onLogTick();
        f.window().logWriter().waitUntilIdle();
    }
    QString dayPath() { return f.file(dailylog::fileName(f.clock().now())); }
    std::string dayFile() { return test::readFile(dayPath()); }
    std::string settingsFile() { return test::readFile(f.file(QStringLiteral("quvo-meter.ini"))); }
    bool cueShown() {
        return label()->palette().color(QPalette::Window) == QColor(255, 0, 0) &&
               !label()->toolTip().isEmpty();
    }
    QStringList files() { return QDir(f.dir()).entryList(QDir::Files); }

    // While the disk refuses writes: several ticks and a change of the interval, none of which
    // may harm what is on the disk.
    void recordWhileRefused() {
        const std::string day = dayFile();
        const std::string settings = settingsFile();
        const QStringList before = files();
        for (int i = 0; i < 3; ++i) {
            tick();
            EXPECT_TRUE(cueShown()) << "the failed record is not shown";
            EXPECT_EQ(dayFile(), day) << "a failed record changed the day's file";
        }
        c().秒.setText("2");
        EXPECT_EQ(settingsFile(), settings) << "a failed settings write changed the file";
        EXPECT_EQ(files(), before) << "a failed write left a file behind";
    }

    // Once the disk takes writes again the next tick records, under the header, above the rest:
    // `records` in all.
    void recordsAgain(std::size_t records) {
        const std::string day = dayFile();
        tick();
        EXPECT_FALSE(cueShown());
        EXPECT_EQ(label()->toolTip(), originalTip);
        const std::string now = dayFile();
        const fault::LogFile log = fault::readLog(now);
        ASSERT_TRUE(log.whole) << log.why;
        EXPECT_EQ(log.records.size(), records);
        EXPECT_TRUE(now.ends_with(std::string_view(day).substr(dailylog::kHeader.size())));
    }

    test::WindowFixture f{false};
    std::unique_ptr<fault::MemoryDisk> disk;
    QString originalTip;
};

TEST_F(DiskFault, AFullDiskLosesNoRecordItsJournalHasRoomFor) {
    {
        // Fill what is left, to the last byte the file system gives.
        QFile filler(f.file(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write(block.constData(), 1) == 1) {
        }
    }
    recordWhileRefused();
    ASSERT_TRUE(QFile::remove(f.file(QStringLiteral("filler"))));
    // The journal the last batch left for the next record has room in its block for the three
    // records of the ticks while full: they wait there and go in with the next.
    recordsAgain(9);
}

TEST_F(DiskFault, AReadOnlyDiskLosesOnlyTheRecordsOfTheTicksWhileReadOnly) {
    ASSERT_TRUE(disk->setReadOnly(true)) << disk->error();
    recordWhileRefused();
    ASSERT_TRUE(disk->setReadOnly(false)) << disk->error();
    recordsAgain(6);
}

}  // namespace
}  // namespace quvo
