// The main window as built: every control in its design state, the created handler's height
// choice, the chart-area toggle and Esc.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/log_journal.hpp"
#include "log/log_writer.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"
#include "widgets/line_chart_view.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

struct DesignRow {
    const char* name;
    const char* kind;  // the Qt class behind the control, or "shape" / "chart"
    QRect place;
    const char* text;  // UTF-8; nullptr where the control shows no text
    bool visible;
};

// Name, kind, place, text as the user sees it, visibility.
const DesignRow kDesign[] = {
    {"标签3", "QLabel", {8, 8, 40, 24}, "COM", true},
    {"串口号", "QComboBox", {8, 30, 40, 20}, "1", true},
    {"校验组合框", "QComboBox", {51, 9, 64, 20}, "Even", true},
    {"波特率", "QComboBox", {51, 30, 64, 20}, "2400", true},
    {"按钮1", "QPushButton", {121, 8, 80, 32}, "Connect", true},
    {"外形框1", "shape", {205, 17, 24, 16}, nullptr, true},
    {"按钮4", "QPushButton", {230, 8, 80, 32}, "Disconnect", true},
    {"标签20", "QLabel", {315, 13, 173, 24}, "Every    Seconds   Aoto Save", true},
    {"秒", "QLineEdit", {346, 15, 22, 20}, "1", true},
    {"记录数据选择框", "QCheckBox", {412, 13, 15, 24}, nullptr, true},
    {"按钮3", "QPushButton", {493, 10, 80, 32}, "TXT<=>HEX", true},
    {"按钮2", "QPushButton", {586, 11, 80, 32}, "Timers", true},
    {"电压显示框", "QLineEdit", {19, 44, 259, 72}, "0", true},
    {"标签5", "QLabel", {291, 58, 41, 48}, "V", true},
    {"电流显示框", "QLineEdit", {360, 52, 259, 72}, "0", true},
    {"标签7", "QLabel", {623, 66, 56, 45}, "mA", true},
    {"功率显示框", "QLineEdit", {19, 121, 259, 63}, "0", true},
    {"标签6", "QLabel", {285, 134, 61, 45}, "mW", true},
    {"电阻显示框", "QLineEdit", {360, 124, 259, 63}, "0", true},
    {"标签9", "QLabel", {622, 138, 50, 45}, "kΩ", true},
    {"瓦时显示框", "QLineEdit", {19, 196, 259, 63}, "0", true},
    {"标签11", "QLabel", {286, 210, 61, 45}, "mWh", true},
    {"安时显示框", "QLineEdit", {360, 196, 259, 63}, "0", true},
    {"标签13", "QLabel", {622, 210, 49, 45}, "mAh", true},
    {"标签16", "QLabel", {16, 269, 88, 53}, "TEMP:", true},
    {"温度显示框", "QLineEdit", {104, 260, 120, 72}, "0", true},
    {"标签19", "QLabel", {223, 270, 50, 53}, "℃", true},
    {"小时", "QLineEdit", {269, 261, 72, 48}, "0", true},
    {"标签15", "QLabel", {343, 270, 72, 53}, "Hour", true},
    {"分钟", "QLineEdit", {415, 261, 72, 48}, "0", true},
    {"标签17", "QLabel", {485, 270, 90, 53}, "Min", true},
    {"秒数", "QLineEdit", {567, 261, 72, 48}, "0", true},
    {"标签18", "QLabel", {627, 272, 69, 53}, "Sec", true},
    {"单选框1", "QRadioButton", {10, 324, 200, 33}, "Line 10V", true},
    {"标签22", "QLabel", {138, 325, 70, 32}, "10mA", true},
    {"单选框2", "QRadioButton", {223, 326, 216, 37}, "Line 100V", true},
    {"标签21", "QLabel", {369, 329, 71, 32}, "10mA", true},
    {"单选框3", "QRadioButton", {441, 328, 216, 37}, "Line 100V", true},
    {"标签23", "QLabel", {582, 331, 82, 32}, "100mA", true},
    {"曲线图控件1", "chart", {-5, 360, 680, 235}, nullptr, true},
    {"临时转换框", "QLineEdit", {33, 107, 103, 21}, "", false},
    {"串口数据更新时间", "QLineEdit", {88, 104, 32, 20}, "", false},
    {"标签4", "QLabel", {152, 102, 40, 24}, "波特率：", false},
};

QString shownText(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText();
    }
    return {};
}

TEST(MainWindowTest, EveryControlStandsInItsDesignState) {
    WindowFixture f(false);  // as built, before the created handler
    f.window().show();
    for (const DesignRow& row : kDesign) {
        auto* widget = f.window().findChild<QWidget*>(QString::fromUtf8(row.name));
        ASSERT_NE(widget, nullptr) << row.name;
        const std::string kind = row.kind;
        if (kind == "chart") {
            EXPECT_NE(dynamic_cast<LineChartView*>(widget), nullptr) << row.name;
        } else if (kind == "shape") {
            EXPECT_EQ(widget, viewOf(&f.window(), f.c().外形框1)) << row.name;
        } else {
            EXPECT_TRUE(widget->inherits(row.kind))
                << row.name << " is " << widget->metaObject()->className();
        }
        EXPECT_EQ(widget->geometry(), row.place) << row.name;
        EXPECT_EQ(widget->isVisible(), row.visible) << row.name;
        if (row.text != nullptr) {
            EXPECT_EQ(shownText(widget), QString::fromUtf8(row.text)) << row.name;
        }
    }
    EXPECT_EQ(f.window().windowTitle(),
              QStringLiteral("QUVO_TA & QUVO_TBHigh Precision Digital Meter v2.0.5"));
    Controls& c = f.c();
    EXPECT_EQ(c.串口号.items().size(), 20u);
    EXPECT_EQ(c.校验组合框.items(), (std::vector<Text>{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(c.波特率.items(),
              (std::vector<Text>{"2400", "4800", "9600", "14400", "19200", "38400", "115200"}));
    EXPECT_EQ(c.外形框1.fillColour(), kIndicatorIdle);
    EXPECT_EQ(c.单选框1.checked(), 1);
    EXPECT_EQ(c.单选框2.checked(), 0);
    EXPECT_EQ(c.单选框3.checked(), 0);
    EXPECT_EQ(c.记录数据选择框.checked(), 0);
    EXPECT_FALSE(viewOf<QLineEdit>(&f.window(), c.电压显示框)
                     ->isReadOnly());  // the one readout a user may type into
    EXPECT_TRUE(viewOf<QLineEdit>(&f.window(), c.电流显示框)->isReadOnly());
    EXPECT_FALSE(viewOf<QLineEdit>(&f.window(), c.秒)->isReadOnly());
    EXPECT_FALSE(
        viewOf<QComboBox>(&f.window(), c.串口号)->isEditable());  // pick from the list only
    EXPECT_FALSE(viewOf<QComboBox>(&f.window(), c.校验组合框)->isEditable());
    EXPECT_TRUE(viewOf<QComboBox>(&f.window(), c.波特率)->isEditable());  // any rate may be typed
    // 时钟2 counts from the moment it exists; the other two stand still.
    EXPECT_TRUE(c.时钟2.isRunning());
    EXPECT_EQ(c.时钟2.period(), 1000);
    EXPECT_FALSE(c.时钟1.isRunning());
    EXPECT_FALSE(c.时钟3.isRunning());
}

TEST(MainWindowTest, FirstStartOpensFullHeightAndRightClickTogglesTheChartArea) {
    WindowFixture f;
    EXPECT_EQ(f.window().outerHeight(), MainWindow::kFullHeight);
    f.window().show();
    // The design sizes are outer sizes: the frame (offscreen draws a thin one) is inside them.
    EXPECT_EQ(f.window().frameGeometry().size(),
              QSize(MainWindow::kOuterWidth, MainWindow::kFullHeight));

    const QPoint freeSurface(5, 315);  // left of "TEMP:", below the energy readout
    ASSERT_EQ(f.window().childAt(freeSurface), nullptr);
    QTest::mousePress(&f.window(), Qt::RightButton, {}, freeSurface);
    EXPECT_EQ(f.window().outerHeight(), MainWindow::kCompactHeight);
    // The compact client area ends above the range row whatever the frame: the design's outer
    // height where the frame is as thick as the design counted on, less under a thinner one.
    const int frameHeight = f.window().frameGeometry().height() - f.window().height();
    const int rangeRowTop = viewOf(&f.window(), f.c().单选框1)->y();
    EXPECT_EQ(f.window().height(), std::min(MainWindow::kCompactHeight - frameHeight, rangeRowTop));
    EXPECT_EQ(f.window().settings().readSetting("Graph"), "0");
    QTest::mousePress(&f.window(), Qt::RightButton, {}, freeSurface);
    EXPECT_EQ(f.window().outerHeight(), MainWindow::kFullHeight);
    EXPECT_EQ(f.window().frameGeometry().height(), MainWindow::kFullHeight);
    EXPECT_GE(f.window().height(), viewOf(&f.window(), f.c().曲线图控件1)->geometry().bottom() + 1);
    EXPECT_EQ(f.window().settings().readSetting("Graph"), "1");
}

TEST(MainWindowTest, RightClickOverAControlChangesNothing) {
    WindowFixture f;
    f.window().show();
    Controls& c = f.c();
    for (QWidget* target : {viewOf(&f.window(), c.标签16), viewOf(&f.window(), c.电压显示框),
                            viewOf(&f.window(), c.外形框1), viewOf(&f.window(), c.曲线图控件1),
                            viewOf(&f.window(), c.标签20)}) {
        QTest::mousePress(target, Qt::RightButton, {}, QPoint(8, 8));  // the chart starts at x = -5
        EXPECT_EQ(f.window().outerHeight(), MainWindow::kFullHeight)
            << target->objectName().toStdString();
    }
    EXPECT_EQ(f.window().settings().readSetting("Graph"), "1");
}

TEST(MainWindowTest, StoredGraphOtherThanOneOpensCompact) {
    for (const char* graph : {"0", "", "01", "1.0"}) {
        WindowFixture f(false);
        f.window().settings().writeSetting("Graph", graph);
        f.restart();
        EXPECT_EQ(f.window().outerHeight(), MainWindow::kCompactHeight) << graph;
    }
}

TEST(MainWindowTest, HeightWritesAreClampedAndKeepTheWidth) {
    WindowFixture f;
    f.window().show();
    f.window().setOuterHeight(40000);
    EXPECT_EQ(f.window().outerHeight(), MainWindow::kMaxHeight);
    f.window().setOuterHeight(-4);
    EXPECT_EQ(f.window().outerHeight(), 0);
    EXPECT_EQ(f.window().frameGeometry().width(), MainWindow::kOuterWidth);
}

TEST(MainWindowTest, CreatedHandlerZeroesTheAccumulators) {
    WindowFixture f(false);
    f.state().energySum = 12;
    f.state().chargeSum = 3;
    f.state().frameByteCount = 9;
    f.c().瓦时显示框.setText("5.0000");
    f.window().onWindowCreated();
    EXPECT_EQ(f.state().energySum, 0);
    EXPECT_EQ(f.state().chargeSum, 0);
    EXPECT_EQ(f.state().frameByteCount, 0);
    EXPECT_EQ(f.c().瓦时显示框.text(), "5.0000");  // the readout stays as it was
}

TEST(MainWindowTest, EscapeWithTheCursorInTheIntervalBoxClosesTheWindow) {
    WindowFixture f;
    f.window().show();
    QApplication::setActiveWindow(&f.window());
    viewOf<QLineEdit>(&f.window(), f.c().秒)->setFocus();
    viewOf<QPushButton>(&f.window(), f.c().按钮2)->click();  // the elapsed clock runs
    QTest::keyClick(viewOf<QLineEdit>(&f.window(), f.c().秒), Qt::Key_Escape);
    EXPECT_FALSE(f.window().isVisible());
    // Closing ends the program's work at once: no more ticks, no log record on the way out.
    EXPECT_FALSE(f.c().时钟1.isRunning());
    EXPECT_FALSE(f.c().时钟2.isRunning());
    EXPECT_FALSE(f.c().时钟3.isRunning());
}

// Closing the window while the start-up merge of a long journal (left by a kill) is still being
// written gives the merge up between two of its steps, as the recorder's stop does: the window
// goes at once, the day's file stays as it was, and the journal keeps every record for the next
// start (which puts each in once: the log's own tests show that).
TEST(MainWindowTest, ClosingDuringTheStartUpMergeGivesItUpAndTheJournalKeepsEveryRecord) {
    QTemporaryDir dir;
    const QString name = dailylog::fileName(LocalTime{2021, 3, 5, 0, 0, 0});
    const std::string header = std::string(dailylog::kHeader) + "\r\n";
    test::writeFile(dir.filePath(name), header);
    // Two days' records at 0.1 s, ten alike each second: their merge takes seconds.
    constexpr int kSeconds = 200000;
    std::string journal = "Records of " + name.toStdString() + " left by a kill.\n";
    journal.reserve(static_cast<std::size_t>(kSeconds) * 10 * 120);
    for (int k = 0; k < kSeconds; ++k) {
        const LocalTime t{2021, 3, 5, k / 3600 % 24, k / 60 % 60, k % 60};
        const dailylog::Readings r{"12.503", "42.10",  "526.38", "0.2970",
                                   "12.345", "1.2345", "+25.3",  Text(std::to_string(k)),
                                   "1"};
        const Text record = dailylog::recordText(t, r);
        const std::string entry = "R " + std::to_string(record.size()) + "\n" + record + "\n";
        for (int tenth = 0; tenth < 10; ++tenth) {
            journal += entry;
        }
    }
    const QString journalPath = dir.filePath(dailylog::journalName(name));
    test::writeFile(journalPath, journal);
    const std::size_t journalHash = std::hash<std::string>{}(journal);
    journal = {};

    QElapsedTimer took;
    {
        ProgramState state;
        const ManualClock clock{LocalTime{2021, 3, 5, 11, 37, 7}};
        auto window = std::make_unique<MainWindow>(
            state, ProgramPaths{dir.path(), QStringLiteral("quvo-meter")}, clock);
        window->onWindowCreated();
        window->show();
        took.start();
        window->close();
        window.reset();
    }
    const qint64 closing = took.elapsed();
    EXPECT_LT(closing, 1200) << "the window closes without waiting for the whole merge";
    EXPECT_TRUE(test::readFile(dir.filePath(name)) == header) << "the day's file as it was";
    EXPECT_EQ(std::hash<std::string>{}(test::readFile(journalPath)), journalHash)
        << "the journal keeps every record";
    QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files.join(u' '), QStringLiteral("QUVO202135.csv QUVO202135.events "
                                               "QUVO202135.journal quvo-meter.ini"))
        << "no fresh copy left beside them";
}

// A run still open in the day before's events, as a crash leaves it: the search for such a run
// writes its result file, `cut-short.json` in the folder.
const char* const kCutShortResult = "cut-short.json";
void leaveACutShortRun(const QString& folder, const LocalTime& today) {
    const LocalTime before = localTimeAt(today.utcMs - 86'400'000);
    QFile events(QDir(folder).filePath(dailylog::eventsFileName(before)));
    ASSERT_TRUE(events.open(QIODevice::WriteOnly));
    events.write(dailylog::EventLine(before, "run-start")
                     .text("name", QStringLiteral("cell"))
                     .json("conditions", "[\"voltage<3.0\"]")
                     .text("result", QLatin1String(kCutShortResult))
                     .line());
}

// The program's window shows itself first: its labels and readouts fit their faces once it is on
// the screen, before its first frame, and its log writer and the search for a cut-short run
// start after that frame. What the user
// sees and what the folder holds are those of a window that does everything as it is built.
TEST(MainWindowTest, AWindowThatShowsItselfFirstFitsItsTextsAndWritesItsEventsAfterItsFirstFrame) {
    const ManualClock clock{LocalTime{2021, 3, 5, 11, 37, 7}};
    const QString events = dailylog::eventsFileName(clock.now());
    QTemporaryDir builtDir;
    QTemporaryDir quickDir;
    ProgramState builtState;
    ProgramState quickState;
    MainWindow built(builtState, ProgramPaths{builtDir.path(), QStringLiteral("quvo-meter")},
                     clock);
    built.onWindowCreated();
    leaveACutShortRun(quickDir.path(), clock.now());
    MainWindow quick(quickState, ProgramPaths{quickDir.path(), QStringLiteral("quvo-meter")}, clock,
                     MainWindow::Start::FirstFrameFirst);
    quick.onWindowCreated();
    QTest::qWait(50);
    EXPECT_FALSE(QFileInfo::exists(quickDir.filePath(events))) << "nothing written before";
    EXPECT_FALSE(QFileInfo::exists(quickDir.filePath(QLatin1String(kCutShortResult))))
        << "no search before";

    bool framed = false;
    quick.afterFirstFrame([&framed] { framed = true; });
    quick.show();
    ASSERT_TRUE(QTest::qWaitFor([&framed] { return framed; }, 10000));
    // The writer runs without being asked: its start-up line reaches the events file.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(quickDir.filePath(events)); }, 10000));
    const std::vector<dailylog::Event> written =
        dailylog::readEventsFile(quickDir.filePath(events));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front().event, QStringLiteral("program-start"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quick.meter().interruptedRun().has_value(); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(quickDir.filePath(QLatin1String(kCutShortResult))));

    int compared = 0;
    for (QWidget* view : quick.findChildren<QWidget*>()) {
        if ((qobject_cast<QLabel*>(view) == nullptr && qobject_cast<QLineEdit*>(view) == nullptr) ||
            view->objectName().isEmpty()) {
            continue;  // not a view of the design's (a combo box's own line edit)
        }
        const auto* twin = built.findChild<QWidget*>(view->objectName());
        ASSERT_NE(twin, nullptr) << view->objectName().toStdString();
        EXPECT_EQ(view->font().toString(), twin->font().toString())
            << view->objectName().toStdString();
        ++compared;
    }
    EXPECT_GE(compared, 30);
    bool afterwards = false;
    quick.afterFirstFrame([&afterwards] { afterwards = true; });
    EXPECT_TRUE(afterwards) << "work given after the first frame runs at once";
}

// Closed before its first frame (a window never shown), the program still records that it
// started and stopped, and finishes the run a crash cut short.
TEST(MainWindowTest, AWindowClosedBeforeItsFirstFrameStillWritesItsStartAndStop) {
    const ManualClock clock{LocalTime{2021, 3, 5, 11, 37, 7}};
    QTemporaryDir dir;
    leaveACutShortRun(dir.path(), clock.now());
    {
        ProgramState state;
        MainWindow window(state, ProgramPaths{dir.path(), QStringLiteral("quvo-meter")}, clock,
                          MainWindow::Start::FirstFrameFirst);
        window.onWindowCreated();
        window.close();
    }
    std::vector<QString> names;
    for (const dailylog::Event& event :
         dailylog::readEventsFile(dir.filePath(dailylog::eventsFileName(clock.now())))) {
        names.push_back(event.event);
    }
    ASSERT_GE(names.size(), 2U);
    EXPECT_EQ(names.front(), QStringLiteral("program-start"));
    EXPECT_EQ(names.back(), QStringLiteral("program-stop"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(kCutShortResult))));
}

}  // namespace
}  // namespace quvo
