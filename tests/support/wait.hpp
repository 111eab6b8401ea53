#pragma once
// Waiting for something the event loop brings, in GoogleTest terms: Qt's QTRY_ macros report a
// timeout to QTestLib only, which a GoogleTest body never hears of, so a wait that never ended
// would pass. These spin the loop as QTRY_ does and fail the test when the time runs out.

#include <gtest/gtest.h>

#include <QTest>

// `condition` (evaluated again and again, side effects included) holds within `ms`.
#define QUVO_WAIT_TRUE(condition, ms)                                                          \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(condition); }, (ms))) \
        << "waited " << (ms) << " ms for " #condition

// `actual` equals `expected` within `ms`; on a timeout the two values are shown.
#define QUVO_WAIT_EQ(actual, expected, ms)                                             \
    do {                                                                               \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, (ms)); \
        ASSERT_EQ(actual, expected) << "after waiting " << (ms) << " ms";              \
    } while (false)
