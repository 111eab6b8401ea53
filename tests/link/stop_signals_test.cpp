// The signals that end a session arrive as calls on the event loop, and the handlers that were
// there before come back afterwards.

#include "link/stop_signals.hpp"

#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <vector>

namespace quvo {
namespace {

volatile std::sig_atomic_t gEarlier = 0;
extern "C" void earlierHandler(int signal) {
    gEarlier = signal;
}

TEST(StopSignals, EachSignalIsCalledOnTheEventLoopAndTheEarlierHandlersReturn) {
    struct sigaction earlier {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    struct sigaction saved[StopSignals::kSignals.size()];
    for (std::size_t i = 0; i < StopSignals::kSignals.size(); ++i) {
        sigaction(StopSignals::kSignals[i], &earlier, &saved[i]);
    }
    {
        StopSignals stopSignals;
        ASSERT_TRUE(stopSignals.ok());
        EXPECT_FALSE(StopSignals().ok()) << "a second instance must not take the signals over";
        std::vector<int> seen;
        stopSignals.onStop = [&](int signal) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            seen.push_back(signal);
        };
        for (const int signal : StopSignals::kSignals) {
            std::raise(signal);
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !seen.empty() && seen.back() == signal; }, 2000))
                << signal;
        }
        EXPECT_EQ(seen,
                  std::vector<int>(StopSignals::kSignals.begin(), StopSignals::kSignals.end()));
        EXPECT_EQ(gEarlier, 0);
    }
    for (const int signal : StopSignals::kSignals) {
        gEarlier = 0;
        std::raise(signal);
        EXPECT_EQ(gEarlier, signal);
    }
    for (std::size_t i = 0; i < StopSignals::kSignals.size(); ++i) {
        sigaction(StopSignals::kSignals[i], &saved[i], nullptr);
    }
}

// A signal that the loop has not handled when the instance goes calls nothing afterwards, whether
// its number is still in the pipe or already queued to the loop.
TEST(StopSignals, ASignalLeftWhenTheInstanceGoesCallsNothing) {
    int calls = 0;
    for (int round = 0; round < 20; ++round) {
        {
            StopSignals stopSignals;
            ASSERT_TRUE(stopSignals.ok());
            stopSignals.onStop = [&](int) { ++calls; };
            std::raise(SIGTERM);
            if (round % 2 == 1) {
                QThread::msleep(5);  // time for the number to be queued to the loop
            }
        }
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quvo
