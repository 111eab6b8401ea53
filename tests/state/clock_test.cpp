// The clock seam: the system clock agrees with Qt's local time, and the manual clock carries.

#include <gtest/gtest.h>
#include <QDateTime>
#include <array>

#include "state/clock.hpp"

namespace quvo {
namespace {

TEST(ClockTest, SystemClockGivesTheLocalTimeToTheSecond) {
    const SystemClock clock;
    for (int k = 0; k < 3; ++k) {  // the second reading comes from the converted second
        const QDateTime before = QDateTime::currentDateTime();
        const LocalTime now = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime read(QDate(now.year, now.month, now.day),
                             QTime(now.hour, now.minute, now.second));
        EXPECT_GE(read.toSecsSinceEpoch(), before.toSecsSinceEpoch());
        EXPECT_LE(read.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    }
}

TEST(ClockTest, ManualClockCarriesIntoTheCalendar) {
    ManualClock clock(LocalTime{2020, 12, 31, 23, 59, 58});
    clock.advance(3);
    const LocalTime t = clock.now();
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::array{2021, 1, 1, 0, 0, 1}));
    EXPECT_EQ(t.secondsPastHour(), 1);
}

}  // namespace
}  // namespace quvo
