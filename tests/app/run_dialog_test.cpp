// The test run's dialog beside the real window, offscreen: Ctrl+T opens it, its conditions are
// checked as typed, and a run it starts ends within the reading that crosses its condition.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/run_dialog.hpp"
#include "frame_builder.hpp"
#include "run/run_result.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

// One frame of the meter, decoded: the next frame's start byte ends it.
void decode(MainWindow& w, double volts, double milliamps) {
    const sim::Frame frame = sim::buildFrame({volts, milliamps, 25});
    // Bytes go straight into the assembler rather than through a port, so the reading and whatever
    // it triggers are complete when this helper returns, and the callers can check the result
    // without waiting.
    for (const std::uint8_t byte : frame) {
        w.assembler().onByteReceived(byte);
    }
    w.assembler().onByteReceived(frame[0]);
}

TEST(RunDialog, OpensWithCtrlTAndChecksItsConditionsAsTyped) {
    WindowFixture f;
    EXPECT_TRUE(f.c().记录数据选择框.toolTip().contains(QLatin1String("Ctrl+T")));
    f.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window()));
    f.window().activateWindow();
    QTest::keyClick(&f.window(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(f.window().runDialog(), nullptr);
    RunDialog& dialog = *f.window().runDialog();
    EXPECT_TRUE(dialog.isVisible());

    auto* conditions = dialog.findChild<QPlainTextEdit*>(QStringLiteral("runConditions"));
    auto* check = dialog.findChild<QLabel*>(QStringLiteral("runCheck"));
    auto* start = dialog.findChild<QPushButton*>(QStringLiteral("runStart"));
    ASSERT_TRUE(conditions && check && start);
    conditions->setPlainText(QStringLiteral("duration>=8h\nvoltage<<3"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(check->text().contains(QLatin1String("Line 2")));
    EXPECT_TRUE(check->text().contains(QLatin1String("\"<<\" is not a comparison")));
    ASSERT_EQ(conditions->extraSelections().size(), 1);
    EXPECT_EQ(conditions->extraSelections().front().cursor.selectedText(), QStringLiteral("<<"));
    conditions->setPlainText(QStringLiteral("duration>=8h\nvoltage<3"));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(conditions->extraSelections().isEmpty());

    // The warnings are read by the same rules, and a bad one keeps Start off as well.
    auto* warnings = dialog.findChild<QPlainTextEdit*>(QStringLiteral("runWarnings"));
    ASSERT_TRUE(warnings);
    warnings->setPlainText(QStringLiteral("away>=0s"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(check->text().startsWith(QLatin1String("Warning, line 1")))
        << check->text().toStdString();
    ASSERT_EQ(warnings->extraSelections().size(), 1);
    warnings->setPlainText(QStringLiteral("temperature>60"));
    EXPECT_TRUE(start->isEnabled());
}

TEST(RunDialog, ARunEndsAtTheCrossingWithTheClockStoppedANoticeAndItsResult) {
    // Timers connects first: port 1 is a pseudo-terminal of the test's own, so the meter counts
    // as present from the first frame on.
    test::Pty line;
    ASSERT_TRUE(line.ok());
    WindowFixture f;
    test::writeFile(f.file(QStringLiteral("quvo-meter.ini")),
                    "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=1\r\nGraph=1\r\n"
                    "Note=\r\n[Ports]\r\nCOM1=" +
                        line.slavePath() + "\r\n");
    f.restart();
    MainWindow& w = f.window();
    RunDialog& dialog = w.openRunDialog();
    dialog.findChild<QLineEdit*>(QStringLiteral("runName"))->setText(QStringLiteral("cell A"));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("runConditions"))
        ->setPlainText(QStringLiteral("voltage<3.0"));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("runWarnings"))
        ->setPlainText(QStringLiteral("voltage<3.15"));

    f.c().按钮2.click();  // Timers: the integrators run
    decode(w, 3.2, 500);  // the meter is there from the start
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("runStart")), Qt::LeftButton);
    ASSERT_TRUE(w.meter().testRun().running());
    for (int second = 1; second <= 10; ++second) {
        f.clock().advance(1);
        decode(w, 3.2 - 0.01 * second, 500);
        f.c().时钟1.onTick();
        f.c().时钟2.onTick();
        // The warning at its crossing, 3.14 V after six seconds; the run goes on.
        EXPECT_EQ(dialog.warningNotice() != nullptr, second >= 6) << second;
    }
    EXPECT_TRUE(w.meter().testRun().running());
    ASSERT_NE(dialog.warningNotice(), nullptr);
    EXPECT_TRUE(dialog.warningNotice()->isVisible());
    EXPECT_TRUE(dialog.warningNotice()->text().contains(QLatin1String("voltage<3.15")));
    EXPECT_TRUE(dialog.warningNotice()->text().contains(QLatin1String("3.14 V")));
    const Text mAh = f.c().安时显示框.text();
    f.clock().advance(1);
    decode(w, 2.99, 500);

    EXPECT_FALSE(w.meter().testRun().running());
    EXPECT_EQ(f.state().timingActive, 0);
    EXPECT_EQ(f.c().时钟1.period(), 0);
    EXPECT_EQ(f.c().安时显示框.text(), mAh);
    ASSERT_NE(dialog.notice(), nullptr);
    EXPECT_TRUE(dialog.notice()->isVisible());
    EXPECT_TRUE(dialog.notice()->text().contains(QLatin1String("voltage<3.0")));
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("runStart"))->isEnabled());

    const QStringList results =
        QDir(f.dir()).entryList({QStringLiteral("QUVO-run-*.json")}, QDir::Files);
    ASSERT_EQ(results.size(), 1);
    const std::optional<run::RunResult> r = run::readResult(QDir(f.dir()).filePath(results[0]));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->name, QStringLiteral("cell A"));
    EXPECT_EQ(r->stopReason, QStringLiteral("voltage<3.0"));
    EXPECT_DOUBLE_EQ(r->figures.durationSeconds, 11);
    // 500 mA over the run's 11 s, to the crossing; the mAh readout counts its whole seconds.
    EXPECT_NEAR(r->figures.charge, 11 * 500.0 / 3600, 5e-5);  // as its four decimals say
    ASSERT_TRUE(r->figures.voltage.min);
    EXPECT_DOUBLE_EQ(*r->figures.voltage.min, 2.99);
    ASSERT_EQ(r->warnings.size(), 1U);  // once, though it held for five seconds more
    EXPECT_EQ(r->warnings[0].condition, QStringLiteral("voltage<3.15"));
    EXPECT_EQ(r->warnings[0].msecs - r->figures.startedMsecs, 6000);
}

}  // namespace
}  // namespace quvo
