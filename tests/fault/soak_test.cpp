// A simulated day with a clock that runs fast: one step is one second of frames, clock tick and
// chart tick, with a logging tick every minute (every ten seconds under QUVO_SOAK). Memory stays
// flat, and the day's file rolls over at midnight: each day's file holds that day's ticks, newest
// first, less the first tick of the day, which writes the header.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <map>
#include <vector>

#include "fault_support.hpp"
#include "frame_builder.hpp"
#include "link/frame_assembler.hpp"
#include "log/daily_log.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

constexpr int kDaySeconds = 24 * 60 * 60;

fault::RecordTime recordTime(const LocalTime& t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

TEST(SimulatedDay, MemoryStaysFlatAndTheLogRollsOverAtMidnight) {
    test::WindowFixture f;
    Controls& c = f.c();
    MainWindow& w = f.window();
    f.clock().set({2021, 3, 5, 12, 0, 0});
    const int framesPerSecond = fault::soak() ? 11 : 2;  // 2400 baud carries 11
    const int logEvery = fault::soak() ? 10 : 60;

    c.外形框1.setFillColour(kIndicatorConnected);
    w.elapsedClock().toggleTiming();
    c.秒.setText(intToText(logEvery));
    c.记录数据选择框.setChecked(1);
    // The test runs every tick itself, by the simulated clock; the real timers stay out of it.
    for (Timer* timer : {&c.时钟1, &c.时钟2, &c.时钟3}) {
        timer->setPeriod(0);
    }

    std::map<QString, std::vector<fault::RecordTime>> ticks;  // per file, oldest first
    std::size_t longestText = 0;
    long residentAfterAnHour = -1;
    for (int second = 1; second <= kDaySeconds; ++second) {
        f.clock().advance(1);
        for (int i = 0; i < framesPerSecond; ++i) {
            const double phase = (second % 600) / 600.0;
            const sim::Frame frame = sim::buildFrame({5 + 20 * phase, 100 - 90 * phase, 30});
            for (const std::uint8_t byte : frame) {
                w.assembler().onByteReceived(byte);
            }
            longestText = std::max(longestText, c.临时转换框.text().size());
        }
        w.elapsedClock().onClockTick();
        w.sampler().onChartTimer();
        if (second % logEvery == 0) {
            w.logTick().onLogTick();
            ticks[dailylog::fileName(f.clock().now())].push_back(recordTime(f.clock().now()));
        }
        if (second % 60 == 0) {
            QCoreApplication::processEvents();
        }
        if (second == 3600) {
            residentAfterAnHour = fault::residentKib();
        }
    }
    const long residentAtEnd = fault::residentKib();
    w.logWriter().waitUntilIdle();

    ASSERT_EQ(ticks.size(), 2u) << "one file for each of the two days";
    for (const auto& [name, times] : ticks) {
        const fault::LogFile log = fault::readLog(test::readFile(f.file(name)));
        ASSERT_TRUE(log.whole) << name.toStdString() << ": " << log.why;
        // Newest first; the day's first tick wrote the header alone.
        const std::vector<fault::RecordTime> expected(times.rbegin(), times.rend() - 1);
        ASSERT_EQ(log.times.size(), expected.size()) << name.toStdString();
        const auto [got, want] =
            std::mismatch(log.times.begin(), log.times.end(), expected.begin());
        EXPECT_TRUE(got == log.times.end()) << name.toStdString() << ": record at " << *got
                                            << " where the tick at " << *want << " belongs";
    }
    EXPECT_EQ(c.小时.text(), "24") << "the elapsed clock ran the whole day";
    EXPECT_LE(longestText, FrameAssembler::kMaxAssemblyBytes + 4);
    if (!fault::kAddressSanitizer) {
        EXPECT_LT(residentAtEnd - residentAfterAnHour, 8 * 1024) << "KiB of memory gained";
    }
}

}  // namespace
}  // namespace quvo
