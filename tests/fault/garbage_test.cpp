// Random bytes without a start byte, as fast as the program takes them: the assembly text stays
// bounded, memory stays flat and the window keeps serving its timers.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "fault_support.hpp"
#include "link/frame_assembler.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

using namespace std::chrono_literals;

TEST(GarbageOnTheLine, MemoryStaysFlatAndTheWindowStaysResponsive) {
    test::WindowFixture f;
    test::Pty meter;
    ASSERT_TRUE(meter.ok());
    Controls& c = f.c();
    f.window().port().deviceForPort = [&](int) {
        return QString::fromStdString(meter.slavePath());
    };
    c.按钮1.click();
    ASSERT_EQ(c.外形框1.fillColour(), kIndicatorConnected);

    std::int64_t delivered = 0;
    auto assemble = f.window().port().onBytesReceived;
    f.window().port().onBytesReceived = [&](std::span<const std::uint8_t> bytes) {
        const std::size_t took = assemble(bytes);
        delivered += static_cast<std::int64_t>(took);
        return took;
    };

    // The writer blocks whenever the line's buffer is full, so the stream runs at the program's
    // own pace.
    std::atomic<bool> stop = false;
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{writerDone};
        std::mt19937 random(11);
        std::uniform_int_distribution<int> byte(0, 252);
        std::vector<std::uint8_t> chunk(4096);
        while (!stop) {
            for (std::uint8_t& b : chunk) {
                const int value = byte(random);
                b = static_cast<std::uint8_t>(value >= 160 ? value + 3 : value);  // no 160-162
            }
            if (!meter.write(chunk)) {
                return;
            }
        }
    });

    const auto duration = fault::soak() ? 120s : 8s;
    QTimer heartbeat;
    QElapsedTimer sinceBeat;
    qint64 longestGapMs = 0;
    std::size_t longestText = 0;
    long residentAfterWarmUp = -1;
    QElapsedTimer running;
    running.start();
    sinceBeat.start();
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGapMs = std::max(longestGapMs, sinceBeat.restart());
        longestText = std::max(longestText, c.临时转换框.text().size());
        if (residentAfterWarmUp < 0 && running.elapsed() > 1000) {
            residentAfterWarmUp = fault::residentKib();
        }
    });
    heartbeat.start(10);
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(duration).count()));
    const long residentAtEnd = fault::residentKib();

    // A write in progress ends once the program reads on; the writer then sees the stop. Should
    // the program have stopped reading, the test drains the line itself.
    stop = true;
    const bool programRead = QTest::qWaitFor([&] { return writerDone.load(); }, 5000);
    while (!writerDone) {
        std::uint8_t sink[4096];
        pollfd input{meter.slaveFd(), POLLIN, 0};
        if (::poll(&input, 1, 10) > 0 && ::read(meter.slaveFd(), sink, sizeof sink) < 0) {
            break;
        }
    }
    writer.join();
    EXPECT_TRUE(programRead) << "the program stopped reading the line";

    std::printf("%lld bytes in %lld ms, longest gap between 10 ms timer ticks %lld ms\n",
                static_cast<long long>(delivered), static_cast<long long>(running.elapsed()),
                static_cast<long long>(longestGapMs));
    EXPECT_GT(delivered, 0);
    EXPECT_LE(longestText, FrameAssembler::kMaxAssemblyBytes + 4);
    EXPECT_LT(longestGapMs, 1000) << "the window stopped serving its timers";
    if (!fault::kAddressSanitizer) {
        EXPECT_LT(residentAtEnd - residentAfterWarmUp, 16 * 1024) << "KiB of memory gained";
    }
}

}  // namespace
}  // namespace quvo
