// The logging tick on a real window: interval, record switch, stale-readout reset, the day's file
// byte for byte, and the cue for a record that could not be written.

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/daily_log.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace quvo {
namespace {

using test::readFile;
using test::WindowFixture;

const QColor kRed(255, 0, 0);

class LoggingTick : public ::testing::Test {
  protected:
    Controls& c() { return f.c(); }
    // One tick, and the writer's work for it done and reported back.
    void tick() {
        f.window().logTick().onLogTick();
        f.window().logWriter().waitUntilIdle();
    }
    // A frame was decoded this very second.
    void freshFrame() {
        c().串口数据更新时间.setText(intToText(f.clock().now().secondsPastHour()));
    }
    QString dayFile() { return f.file(QStringLiteral("QUVO202135.csv")); }
    bool cueShown(QWidget* w) {
        return w->autoFillBackground() && w->palette().color(QPalette::Window) == kRed &&
               !w->toolTip().isEmpty();
    }
    QWidget* label() { return viewOf(&f.window(), c().标签20); }
    QWidget* box() { return viewOf(&f.window(), c().记录数据选择框); }

    WindowFixture f;
};

TEST_F(LoggingTick, IntervalSetsThePeriodAndIsStored) {
    struct Row {
        const char* seconds;
        int period;
    };
    const Row rows[] = {
        {"1", 1000},    {"0.5", 500}, {"2.3", 2299},  // 2.3 at single precision is 2.29999995
        {"abc", 0},     {"0", 0},     {"-5", 0},
        {"2147484", 0},  // beyond the integer range: a negative period, which stops the tick
        {"3", 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seconds);
        c().秒.setText(row.seconds);
        EXPECT_EQ(c().时钟2.period(), row.period);
        EXPECT_EQ(c().时钟2.isRunning(), row.period > 0);
        EXPECT_EQ(f.window().settings().readSetting("Seconds"), row.seconds);
    }
}

TEST_F(LoggingTick, RecordSwitchStartsAndStopsTheTickOnlyWhileConnected) {
    struct Row {
        bool connected;
        int checkedBefore;
        int periodBefore;
        int periodAfter;
    };
    const Row rows[] = {
        {true, 0, 0, 2000},
        {true, 1, 2000, 0},
        {false, 0, 777, 777},
        {false, 1, 777, 777},
    };
    c().秒.setText("2");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.connected << " " << row.checkedBefore);
        c().外形框1.setFillColour(row.connected ? kIndicatorConnected : kIndicatorIdle);
        c().记录数据选择框.setChecked(row.checkedBefore);
        c().时钟2.setPeriod(row.periodBefore);
        viewOf<QAbstractButton>(&f.window(), c().记录数据选择框)->click();
        EXPECT_EQ(c().记录数据选择框.checked(), 1 - row.checkedBefore);
        EXPECT_EQ(c().时钟2.period(), row.periodAfter);
    }
}

TEST_F(LoggingTick, ClearsReadoutsWhenNoFrameCameForMoreThanTwoSeconds) {
    struct Row {
        const char* last;
        int minute;
        int second;
        bool reset;
    };
    const Row rows[] = {
        {"100", 1, 42, false},                         // 102 - 100 = 2
        {"100", 1, 43, true},   {"3599", 0, 2, true},  // across the hour: 3 seconds
        {"3599", 0, 1, false},  {"3598", 0, 0, false},
        {"", 0, 3, true},  // no frame yet counts as 0
        {"1800", 29, 59, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.last << " " << row.minute << ":" << row.second);
        f.clock().set({2021, 3, 5, 11, row.minute, row.second});
        c().串口数据更新时间.setText(row.last);
        for (EditBox* box : {&c().电压显示框, &c().电流显示框, &c().功率显示框, &c().电阻显示框,
                             &c().温度显示框, &c().瓦时显示框, &c().安时显示框}) {
            box->setText("5");
        }
        tick();
        const char* expected = row.reset ? "0" : "5";
        EXPECT_EQ(c().电压显示框.text(), expected);
        EXPECT_EQ(c().电流显示框.text(), expected);
        EXPECT_EQ(c().功率显示框.text(), expected);
        EXPECT_EQ(c().电阻显示框.text(), expected);
        EXPECT_EQ(c().温度显示框.text(), "5");
        EXPECT_EQ(c().瓦时显示框.text(), "5");
        EXPECT_EQ(c().安时显示框.text(), "5");
    }
    EXPECT_FALSE(QFileInfo::exists(dayFile()));  // recording is off
}

TEST_F(LoggingTick, WritesTheHeaderThenRecordsNewestFirst) {
    const std::string header =
        "Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
        "Electricity quantity(mAh),,Temperature(\xA1\xE6),,Note,";
    ASSERT_EQ(header.size(), 119u);
    c().记录数据选择框.setChecked(1);  // recording works whether or not the meter is connected

    tick();  // 11:37:07
    EXPECT_EQ(readFile(dayFile()), header + "\r\n");

    f.clock().advance(1);
    freshFrame();
    c().电压显示框.setText("12.345");
    c().电流显示框.setText("100.00");
    c().功率显示框.setText("1234.5");
    c().电阻显示框.setText("123.45");
    c().瓦时显示框.setText("1.2345");
    c().安时显示框.setText("0.1000");
    c().温度显示框.setText("25.5");
    tick();
    const std::string r1 =
        "2021\xC4\xEA"
        "3\xD4\xC2"
        "5\xC8\xD5"
        "11\xCA\xB1"
        "37\xB7\xD6"
        "8\xC3\xEB"
        ",12.345,V,100.00,mA,1234.5,mW,123.45,mR,1.2345,mWh,0.1000,mAh,25.5,\xA1\xE6,QUVO_T,1";
    EXPECT_EQ(readFile(dayFile()), header + "\r\n" + r1 + "\r\n");

    f.clock().set({2021, 3, 5, 12, 0, 0});
    freshFrame();
    c().电压显示框.setText("-OVLD-");
    c().串口号.setSelectedIndex(-1);  // nothing selected: port 0
    f.window().settings().writeSetting("Note", "");
    tick();
    const std::string r2 =
        "2021\xC4\xEA"
        "3\xD4\xC2"
        "5\xC8\xD5"
        "12\xCA\xB1"
        ",-OVLD-,V,100.00,mA,1234.5,mW,123.45,mR,1.2345,mWh,0.1000,mAh,25.5,\xA1\xE6,,0";
    EXPECT_EQ(readFile(dayFile()), header + "\r\n" + r2 + "\r\n" + r1 + "\r\n");
}

TEST_F(LoggingTick, ARecordThatCannotBeWrittenTurnsTheRecordAreaRed) {
    const QPalette labelPalette = label()->palette();
    c().记录数据选择框.setChecked(1);
    ASSERT_TRUE(QDir().mkdir(dayFile()));  // root writes anywhere: a folder in the file's place
    tick();
    EXPECT_TRUE(cueShown(label()));
    EXPECT_TRUE(cueShown(box()));
    EXPECT_TRUE(box()->toolTip().contains(QDir::toNativeSeparators(dayFile())));
    EXPECT_EQ(label()->toolTip(), box()->toolTip());
    tick();  // still failing: the cue stays, nothing else happens
    EXPECT_TRUE(cueShown(label()));

    ASSERT_TRUE(QDir().rmdir(dayFile()));
    tick();  // writes the header
    EXPECT_FALSE(cueShown(label()));
    EXPECT_FALSE(cueShown(box()));
    EXPECT_TRUE(label()->toolTip().isEmpty());
    EXPECT_EQ(label()->palette().color(QPalette::WindowText),
              labelPalette.color(QPalette::WindowText));
    EXPECT_EQ(readFile(dayFile()).size(), 121u);
}

TEST_F(LoggingTick, ATickedRecordBoxWhoseTickStandsStillShowsRed) {
    const auto clickBox = [this] { c().记录数据选择框.click(); };
    const auto stopped = [this] { return c().标签20.alert() && c().记录数据选择框.alert(); };
    const auto why = [this] { return c().记录数据选择框.toolTip().toStdString(); };
    c().外形框1.setFillColour(kIndicatorConnected);
    clickBox();
    EXPECT_FALSE(stopped());

    c().秒.setText("abc");  // typed while recording: the tick stops
    EXPECT_FALSE(c().时钟2.isRunning());
    EXPECT_TRUE(stopped());
    EXPECT_EQ(c().标签20.toolTip(), c().记录数据选择框.toolTip());
    EXPECT_NE(why().find("the interval \"abc\" is not a number of seconds"), std::string::npos)
        << why();
    c().秒.setText("2");
    EXPECT_FALSE(stopped());
    // The box's own tip is back.
    EXPECT_TRUE(c().记录数据选择框.toolTip().startsWith(QLatin1String("Ctrl+T")));

    // An interval that gives no tick is no news while the box is off.
    clickBox();
    c().秒.setText("0");
    EXPECT_FALSE(stopped());
    c().秒.setText("1");

    // Unticked while connected stops the tick; ticked again while not connected leaves it so.
    clickBox();
    clickBox();
    EXPECT_FALSE(c().时钟2.isRunning());
    c().外形框1.setFillColour(kIndicatorFailed);
    clickBox();
    EXPECT_TRUE(stopped());
    EXPECT_NE(why().find("switched off while connected"), std::string::npos) << why();
    clickBox();
    EXPECT_FALSE(stopped());
}

TEST_F(LoggingTick, SwitchingRecordingOffTakesTheCueDown) {
    const std::function<void()> waysOff[] = {
        [this] { viewOf<QAbstractButton>(&f.window(), c().记录数据选择框)->click(); },
        [this] {
            c().外形框1.setFillColour(kIndicatorConnected);
            viewOf<QAbstractButton>(&f.window(), c().记录数据选择框)->click();
        },
        // Disconnect unchecks without a click: the next tick finds the box off.
        [this] {
            c().记录数据选择框.setChecked(0);
            tick();
        },
        [this] {
            c().记录数据选择框.setChecked(0);
            f.window().logTick().clearFailureCue();
        },
    };
    ASSERT_TRUE(QDir().mkdir(dayFile()));
    for (const auto& off : waysOff) {
        c().外形框1.setFillColour(kIndicatorIdle);
        c().记录数据选择框.setChecked(1);
        tick();
        ASSERT_TRUE(cueShown(box()));
        off();
        EXPECT_FALSE(cueShown(box()));
        EXPECT_FALSE(cueShown(label()));
    }
}

TEST_F(LoggingTick, RecordHookSeesEachRecordAsItIsTakenAndHandedToTheFile) {
    std::vector<std::string> seen;
    f.window().logTick().onRecord = [&](const LocalTime& time, const dailylog::Readings& r) {
        seen.push_back(dailylog::recordText(time, r));
    };
    // And once the writer has done it, what became of each: the header tick's went nowhere.
    std::vector<std::pair<std::string, std::optional<RecordWrite>>> written;
    f.window().logTick().onWritten = [&](const LocalTime& time, const dailylog::Readings& r,
                                         std::optional<RecordWrite> what, bool) {
        written.emplace_back(dailylog::recordText(time, r), what);
    };
    c().记录数据选择框.setChecked(1);
    for (const char* volts : {"1.000", "2.000", "3.000"}) {
        f.clock().advance(1);
        freshFrame();
        c().电压显示框.setText(volts);
        tick();
    }
    f.window().logWriter().waitUntilIdle();
    ASSERT_EQ(seen.size(), 3u);
    // The first tick of the day made the file with its header alone.
    EXPECT_EQ(readFile(dayFile()), std::string(dailylog::kHeader) + seen[2] + seen[1] + "\r\n");
    const std::vector<std::pair<std::string, std::optional<RecordWrite>>> expected = {
        {seen[0], RecordWrite::HeaderOnly},
        {seen[1], RecordWrite::Kept},
        {seen[2], RecordWrite::Kept}};
    EXPECT_EQ(written, expected);
}

// A meter pulled while its record is on the way to the disk: the record still says what the
// meter was as it was taken, as its times line does.
TEST_F(LoggingTick, TheWritersReportCarriesThePresenceAtTheRecordsTime) {
    bool meterThere = true;
    f.window().logTick().presentAt = [&](const LocalTime&) { return meterThere; };
    std::vector<bool> reported;
    f.window().logTick().onWritten = [&](const LocalTime&, const dailylog::Readings&,
                                         std::optional<RecordWrite>,
                                         bool present) { reported.push_back(present); };
    c().记录数据选择框.setChecked(1);
    for (const bool there : {true, true, false}) {
        f.clock().advance(1);
        freshFrame();
        meterThere = there;
        tick();
        meterThere = !there;  // changed before the writer's report comes back
    }
    f.window().logWriter().waitUntilIdle();
    EXPECT_EQ(reported, (std::vector<bool>{true, true, false}));
    const std::string times = readFile(f.file(QStringLiteral("QUVO202135.times")));
    EXPECT_NE(times.find(",present\n"), std::string::npos) << times;
    EXPECT_TRUE(times.ends_with(",away\n")) << times;
}

// Entries of a damaged journal that a start set aside are shown in the record area, whether or
// not the box is ticked, until recording is next switched off.
TEST_F(LoggingTick, EntriesSetAsideShowInTheRecordAreaUntilRecordingIsSwitchedOff) {
    const std::string header = std::string(dailylog::kHeader) + "\r\n";
    test::writeFile(dayFile(), header);
    const Text good = dailylog::recordText(
        f.clock().now(), {"1.000", "0", "0", "0", "0", "0", "+25.0", "QUVO_T", "1"});
    test::writeFile(f.file(QStringLiteral("QUVO202135.journal")),
                    "Records of QUVO202135.csv\nR 5\nnope!\nR " + std::to_string(good.size()) +
                        "\n" + good + "\n");
    f.restart();
    f.window().logWriter().waitUntilIdle();
    EXPECT_EQ(readFile(dayFile()), std::string(dailylog::kHeader) + good + "\r\n");
    EXPECT_TRUE(cueShown(label()));
    const std::string tip = box()->toolTip().toStdString();
    EXPECT_NE(tip.find("1 entry of the journal"), std::string::npos) << tip;
    EXPECT_NE(tip.find("QUVO202135.journal.bad"), std::string::npos) << tip;
    tick();  // the box is off: the tick's stale reset takes no cue down
    EXPECT_TRUE(cueShown(label()));
    auto* view = viewOf<QAbstractButton>(&f.window(), c().记录数据选择框);
    view->click();
    tick();  // a record goes in: still said
    EXPECT_TRUE(cueShown(label()));
    view->click();
    EXPECT_FALSE(cueShown(label()));
    EXPECT_FALSE(cueShown(box()));
}

TEST_F(LoggingTick, WithoutAFileEveryTickTakesItsRecordAndNothingIsWritten) {
    f.window().logTick().setFileWriting(false);
    int records = 0;
    f.window().logTick().onRecord = [&](const LocalTime&, const dailylog::Readings&) { ++records; };
    c().记录数据选择框.setChecked(1);
    tick();
    tick();
    f.window().logWriter().waitUntilIdle();
    EXPECT_EQ(records, 2);
    EXPECT_FALSE(QFileInfo::exists(dayFile()));
}

}  // namespace
}  // namespace quvo
