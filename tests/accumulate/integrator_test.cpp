// The elapsed clock's carries, the energy and charge sums and their readouts, and the Timers/Stop
// button, on a real window.

#include <gtest/gtest.h>
#include <QPushButton>

#include "files/private_profile.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

void tick(WindowFixture& f, int times = 1) {
    for (int k = 0; k < times; ++k) {
        f.window().elapsedClock().onClockTick();
    }
}

TEST(ElapsedClock, CarriesSecondsIntoMinutesAndHours) {
    struct Row {
        const char* seconds;
        const char* minutes;
        const char* hours;
        const char* secondsAfter;
        const char* minutesAfter;
        const char* hoursAfter;
    };
    const Row rows[] = {
        {"59", "59", "2", "0", "0", "3"},
        {"58", "59", "2", "59", "59", "2"},
        // Minutes typed past 59 wait for the next carry from the seconds.
        {"10", "75", "0", "11", "75", "0"},
        {"59", "75", "4", "0", "0", "5"},
        {"59", "3", "0", "0", "4", "0"},
        {"x", "0", "0", "1", "0", "0"},
    };
    WindowFixture f;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.seconds) + " " + row.minutes + " " + row.hours);
        f.c().秒数.setText(row.seconds);
        f.c().分钟.setText(row.minutes);
        f.c().小时.setText(row.hours);
        tick(f);
        EXPECT_EQ(f.c().秒数.text(), row.secondsAfter);
        EXPECT_EQ(f.c().分钟.text(), row.minutesAfter);
        EXPECT_EQ(f.c().小时.text(), row.hoursAfter);
    }
}

TEST(ElapsedClock, AddsPowerAndCurrentOncePerTick) {
    struct Row {
        const char* volts;
        const char* milliamps;
        int ticks;
        const char* energy;
        const char* charge;
    };
    const Row rows[] = {
        {"12.5", "100.00", 3600, "1250.0", "100.00"},
        {"5.0000", "1.000", 1, "0.0014", "0.0003"},
        // Signed sums: a negative current lowers the charge, and a tiny one keeps its sign.
        {"0", "-0.0100", 1, "0.0000", "-0.0000"},
        {"-OVLD-", "*", 1, "0.0000", "0.0000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.volts) + " V " + row.milliamps + " mA");
        WindowFixture f;
        f.c().电压显示框.setText(row.volts);
        f.c().电流显示框.setText(row.milliamps);
        tick(f, row.ticks);
        EXPECT_EQ(f.c().瓦时显示框.text(), row.energy);
        EXPECT_EQ(f.c().安时显示框.text(), row.charge);
    }
}

TEST(ElapsedClock, ShowsFewerDecimalsAsTheSumsGrow) {
    struct Row {
        double value;  // mWh and mAh after the tick
        const char* text;
    };
    const Row rows[] = {
        {10, "10.000"},  // not below 10
        {9.99996, "10.0000"},
        {99.5, "99.500"},
        {100, "100.00"},
        {999.99, "999.99"},
        {1000, "1000.0"},
        {9999.96, "10000.0"},
        {10000.5, "10001"},
        {123456.4, "123456"},
        {-5, "-5.0000"},
        // Within the tolerance of 10000 no band holds: the readout keeps what it showed.
        {10000, "before"},
        {10000 + 5e-8, "before"},
    };
    WindowFixture f;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        f.c().瓦时显示框.setText("before");
        f.c().安时显示框.setText("before");
        f.state().energySum = row.value * 3600;
        f.state().chargeSum = row.value * 3600;
        tick(f);  // readouts are "0": the sums stay
        EXPECT_EQ(f.c().瓦时显示框.text(), row.text);
        EXPECT_EQ(f.c().安时显示框.text(), row.text);
    }
}

TEST(ElapsedClock, KeepsCountingSmallAdditionsToALargeSum) {
    WindowFixture f;
    f.state().energySum = 33554432;  // 2^25: in single precision 0.5 would be rounded away
    f.c().电压显示框.setText("0.5");
    f.c().电流显示框.setText("1");
    tick(f);
    EXPECT_EQ(f.c().瓦时显示框.text(), "9320.7");
    tick(f, 3599);  // half a mWh more
    EXPECT_EQ(f.c().瓦时显示框.text(), "9321.2");
    EXPECT_DOUBLE_EQ(f.state().energySum, 33554432 + 1800);
    EXPECT_EQ(f.c().安时显示框.text(), "1.0000");
}

class TimersButton : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 1 names a device that does not exist, so a connect shows red.
        profile::writeString(f.window().settings().settingsFilePath(), "Ports", "COM1",
                             (f.dir() + QStringLiteral("/no-such-tty")).toStdString());
    }
    void click() { f.c().按钮2.click(); }

    WindowFixture f;
};

TEST_F(TimersButton, StartingConnectsFirstAndStoppingLeavesTheConnectionAlone) {
    ASSERT_EQ(f.c().外形框1.fillColour(), kIndicatorIdle);
    click();
    EXPECT_EQ(f.state().timingActive, 1);
    EXPECT_EQ(f.c().时钟1.period(), 1000);
    EXPECT_TRUE(f.c().时钟1.isRunning());
    EXPECT_EQ(f.c().按钮2.caption(), "Stop");
    EXPECT_EQ(f.c().外形框1.fillColour(), kIndicatorFailed);  // connect ran and found no port

    f.c().外形框1.setFillColour(kIndicatorDisconnected);
    click();
    EXPECT_EQ(f.state().timingActive, 0);
    EXPECT_EQ(f.c().时钟1.period(), 0);
    EXPECT_FALSE(f.c().时钟1.isRunning());
    EXPECT_EQ(f.c().按钮2.caption(), "Timers");
    EXPECT_EQ(f.c().外形框1.fillColour(), kIndicatorDisconnected);
}

TEST_F(TimersButton, StartingWhileConnectedDoesNotReconnect) {
    f.c().外形框1.setFillColour(kIndicatorConnected);
    click();
    EXPECT_EQ(f.state().timingActive, 1);
    EXPECT_EQ(f.c().外形框1.fillColour(), kIndicatorConnected);
}

}  // namespace
}  // namespace quvo
