// The clock seam: an instant is UTC to the millisecond and its local fields and offset follow the
// zone's rules on both sides of a change; the monotonic clock moves only with time passing.

#include <gtest/gtest.h>
#include <QDateTime>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "log/event_log.hpp"
#include "state/clock.hpp"
#include "state/time_text.hpp"

namespace quvo {
namespace {

// Runs the test body in a zone of its own and puts the process's zone back after it.
class InZone {
  public:
    explicit InZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~InZone() {
        if (hadOld_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

TEST(ClockTest, SystemClockGivesTheInstantItsLocalTimeAndTheMonotonicClock) {
    const SystemClock clock;
    using namespace std::chrono;
    for (int k = 0; k < 3; ++k) {  // the second reading comes from the converted second
        const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
        const auto steadyBefore =
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
        const LocalTime now = clock.now();
        const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
        EXPECT_GE(now.utcMs, before.count());
        EXPECT_LE(now.utcMs, after.count());
        EXPECT_GE(now.steadyMs, steadyBefore.count());
        const LocalTime shown = localTimeAt(now.utcMs);
        EXPECT_EQ((std::array{now.hour, now.minute, now.second, now.millisecond}),
                  (std::array{shown.hour, shown.minute, shown.second, shown.millisecond}));
        EXPECT_EQ(now.utcOffsetSeconds, shown.utcOffsetSeconds);
    }
}

// Europe/Berlin's autumn change (01:00 UTC on 25 October 2026: 03:00 summer time back to 02:00),
// its spring change (01:00 UTC on 29 March 2026) and a new year's midnight. Each instant is
// written as its local text with its offset, and that text read back gives the same instant.
TEST(ClockTest, LocalTextsCarryTheOffsetOfTheirOwnInstantAcrossAChange) {
    const InZone berlin("Europe/Berlin");
    const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
    };
    const struct {
        std::int64_t utcMs;
        const char* text;
    } cases[] = {
        {utc(2026, 10, 25, 0, 59, 59, 500), "2026-10-25T02:59:59.500+02:00"},
        {utc(2026, 10, 25, 1, 0, 0, 0), "2026-10-25T02:00:00.000+01:00"},
        {utc(2026, 10, 25, 1, 0, 0, 500), "2026-10-25T02:00:00.500+01:00"},
        {utc(2026, 10, 25, 0, 30, 0, 0), "2026-10-25T02:30:00.000+02:00"},
        {utc(2026, 10, 25, 1, 30, 0, 0), "2026-10-25T02:30:00.000+01:00"},
        {utc(2026, 3, 29, 0, 59, 59, 999), "2026-03-29T01:59:59.999+01:00"},
        {utc(2026, 3, 29, 1, 0, 0, 0), "2026-03-29T03:00:00.000+02:00"},
        {utc(2026, 12, 31, 22, 59, 59, 999), "2026-12-31T23:59:59.999+01:00"},
        {utc(2026, 12, 31, 23, 0, 0, 0), "2027-01-01T00:00:00.000+01:00"},
    };
    for (const auto& c : cases) {
        const LocalTime t = localTimeAt(c.utcMs);
        const QByteArray text = isoTime(t, localUtcOffset(t));
        EXPECT_EQ(text, QByteArray(c.text));
        const QByteArray line = "{\"time\":\"" + text + "\",\"event\":\"x\"}\n";
        const std::vector<dailylog::Event> read = dailylog::readEvents(line);
        ASSERT_EQ(read.size(), 1U) << c.text;
        EXPECT_EQ(read[0].utcMs, c.utcMs) << c.text;
    }
    // The two 02:30 of the autumn night are an hour apart as instants, though one wall time.
    EXPECT_EQ(localTimeAt(utc(2026, 10, 25, 1, 30, 0, 0)).wallSeconds(),
              localTimeAt(utc(2026, 10, 25, 0, 30, 0, 0)).wallSeconds());
}

// A wall clock's text as the viewer's CSV export writes it, no zone: a count before 1970 is
// floored to its second, and the text goes after what the row holds.
TEST(ClockTest, WallClockTextsWithAndWithoutMilliseconds) {
    const std::int64_t wall = LocalTime{2021, 3, 15, 11, 37, 7, 100}.wallMilliseconds();
    const struct {
        std::int64_t wallMs;
        bool withMs;
        const char* text;
    } cases[] = {
        {wall, false, "x,2021-03-15T11:37:07"},
        {wall, true, "x,2021-03-15T11:37:07.100"},
        {0, true, "x,1970-01-01T00:00:00.000"},
        {-1, true, "x,1969-12-31T23:59:59.999"},
        {-1, false, "x,1969-12-31T23:59:59"},
        {LocalTime{2024, 2, 29, 23, 59, 59, 999}.wallMilliseconds() + 1, true,
         "x,2024-03-01T00:00:00.000"},
    };
    for (const auto& c : cases) {
        std::string out = "x,";
        appendWallIsoTime(out, c.wallMs, c.withMs);
        EXPECT_EQ(out, c.text);
    }
}

TEST(ClockTest, ManualClockMovesTheWallAloneWhenSetAndBothWhenTimePasses) {
    ManualClock clock(LocalTime{2020, 12, 31, 23, 59, 58});
    const LocalTime start = clock.now();
    clock.advance(3);
    const LocalTime t = clock.now();
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
              (std::array{2021, 1, 1, 0, 0, 1}));
    EXPECT_EQ(t.secondsPastHour(), 1);
    EXPECT_EQ(t.steadyMs - start.steadyMs, 3000);
    EXPECT_EQ(t.utcMs - start.utcMs, 3000);

    clock.jumpWall(2 * 3600 * 1000);  // the wall clock set 2 h ahead
    clock.advanceMilliseconds(250);
    const LocalTime jumped = clock.now();
    EXPECT_EQ(jumped.steadyMs - start.steadyMs, 3250);
    EXPECT_EQ(jumped.utcMs - start.utcMs, 2 * 3600 * 1000 + 3250);
    EXPECT_EQ(jumped.hour, 2);

    clock.set(LocalTime{2020, 12, 31, 0, 0, 0});  // and set back a day
    EXPECT_EQ(clock.now().steadyMs, jumped.steadyMs);
}

}  // namespace
}  // namespace quvo
