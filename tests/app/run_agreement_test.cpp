// The window's test run and the recorder's, fed the same frames of a falling cell, each through
// its own pseudo-terminal and on its own clock set in step by the test: their result files must
// say the same, figure for figure.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/run_dialog.hpp"
#include "frame_builder.hpp"
#include "history/data/stretch_replay.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/run_bands.hpp"
#include "history/viewer/history_window.hpp"
#include "history/viewer/run_summary.hpp"
#include "record/recorder.hpp"
#include "run/condition.hpp"
#include "run/run_result.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

// The ticks are the test's: a logging interval whose timer never fires on its own.
constexpr const char* kNeverTicks = "1000";

TEST(RunAgreement, TheWindowsResultFileSaysWhatTheRecordersSaysForTheSameStream) {
    test::Pty windowLine;
    test::Pty recorderLine;
    ASSERT_TRUE(windowLine.ok() && recorderLine.ok());

    // The window, its port 1 the first line, recording switched on by hand as a user does.
    test::WindowFixture f;
    test::writeFile(
        f.file(QStringLiteral("quvo-meter.ini")),
        "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=" + std::string(kNeverTicks) +
            "\r\nGraph=1\r\nNote=\r\n[Ports]\r\nCOM1=" + windowLine.slavePath() + "\r\n");
    f.restart();
    MainWindow& w = f.window();
    f.c().按钮1.click();
    ASSERT_TRUE(f.c().connected());
    f.c().记录数据选择框.click();
    RunDialog& dialog = w.openRunDialog();
    dialog.findChild<QLineEdit*>(QStringLiteral("runName"))->setText(QStringLiteral("cell A"));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("runConditions"))
        ->setPlainText(QStringLiteral("voltage<3.0"));

    // The recorder on the second line, in a folder of its own, with the same run.
    QTemporaryDir recorderDir;
    ManualClock recorderClock{f.clock().now()};
    record::RecordConfig config;
    config.devicePath = QString::fromStdString(recorderLine.slavePath());
    config.interval = QString::fromLatin1(kNeverTicks);
    config.runName = QStringLiteral("cell A");
    config.stopIf.push_back(*run::parseCondition(QStringLiteral("voltage<3.0")).condition);
    config.resultPath = recorderDir.filePath(QStringLiteral("result.json"));
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    record::Recorder recorder(config,
                              ProgramPaths{recorderDir.path(), QStringLiteral("quvo-meter")},
                              recorderClock, out, err, false);
    ASSERT_FALSE(recorder.start());
    Controls& r = recorder.meter().controls();
    QUVO_WAIT_TRUE(r.记录数据选择框.checked() == 1, 3000);

    // One reading on both lines, decoded on both sides (a frame ends at the next start byte).
    const auto send = [&](double volts, double milliamps) {
        const sim::Frame frame = sim::buildFrame({volts, milliamps, 25});
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(windowLine.write(frame));
            ASSERT_TRUE(recorderLine.write(frame));
        }
        const Text shown = formatFixed(volts, 4);
        QUVO_WAIT_TRUE(f.c().电压显示框.text() == shown && r.电压显示框.text() == shown, 3000);
    };
    // One second on both clocks: the elapsed clock's tick, then the logging tick; the elapsed
    // clocks' own timers count afresh, so only these ticks count.
    const auto second = [&](const std::function<void()>& atTheTick = {}) {
        for (ManualClock* clock : {&f.clock(), &recorderClock}) {
            clock->advance(1);
        }
        if (atTheTick) {
            atTheTick();
        }
        for (Controls* c : {&f.c(), &r}) {
            if (c->时钟1.isRunning()) {
                c->时钟1.onTick();
                c->时钟1.restart();
            }
            c->时钟2.onTick();
        }
        w.meter().logWriter().waitUntilIdle();
        recorder.meter().logWriter().waitUntilIdle();
    };

    send(3.25, 480);
    second();  // a new day's file: the header alone, on both sides
    send(3.25, 480);
    // The recorder's first record: its clock and its run start here, the record the run's
    // first. The window's user does the same at this moment, just before the window's record:
    // Timers, then the run's Start.
    second([&] {
        f.c().按钮2.click();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("runStart")),
                          Qt::LeftButton);
    });
    ASSERT_TRUE(recorder.meter().testRun().running());
    ASSERT_TRUE(w.meter().testRun().running());

    double volts = 3.25;
    for (int k = 0; k < 30 && w.meter().testRun().running(); ++k) {
        volts -= 0.0125;
        send(volts, 480 + 3 * k);
        if (w.meter().testRun().running()) {
            second();
        }
    }
    ASSERT_FALSE(w.meter().testRun().running());
    QUVO_WAIT_TRUE(!recorder.meter().testRun().running(), 3000);

    const QStringList windowResults =
        QDir(f.dir()).entryList({QStringLiteral("QUVO-run-*.json")}, QDir::Files);
    ASSERT_EQ(windowResults.size(), 1);
    const std::optional<run::RunResult> mine =
        run::readResult(QDir(f.dir()).filePath(windowResults[0]));
    const std::optional<run::RunResult> theirs = run::readResult(config.resultPath);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ(mine->stopReason, QStringLiteral("voltage<3.0"));
    EXPECT_GT(mine->figures.records, 10);
    EXPECT_GT(mine->figures.charge, 0);
    EXPECT_EQ(run::resultJson(*mine).toStdString(), run::resultJson(*theirs).toStdString());
    EXPECT_EQ(test::readFile(QDir(f.dir()).filePath(windowResults[0])),
              test::readFile(config.resultPath));

    // Each program's day, replayed from its files, gives its result file's figures back.
    w.meter().logWriter().waitUntilIdle();
    recorder.meter().logWriter().waitUntilIdle();
    for (const auto& [folder, result] :
         {std::pair{f.dir(), *mine}, std::pair{recorderDir.path(), *theirs}}) {
        const QStringList days = QDir(folder).entryList({QStringLiteral("QUVO*.csv")}, QDir::Files);
        ASSERT_EQ(days.size(), 1) << folder.toStdString();
        const std::optional<run::Figures> replayed =
            history::replayStretch({QDir(folder).filePath(days[0])}, result.figures.startedMsecs,
                                   result.figures.endedMsecs);
        ASSERT_TRUE(replayed);
        run::RunResult again = result;
        again.figures = *replayed;
        EXPECT_EQ(run::resultJson(again).toStdString(), run::resultJson(result).toStdString())
            << folder.toStdString();

        // The viewer's run band line: the result file's figures, to its digits (the recorder's
        // result under the name the viewer looks for beside the day).
        const QString named =
            QDir(folder).filePath(run::resultFileName(result.figures.startedMsecs));
        if (!QFile::exists(named)) {
            ASSERT_TRUE(QFile::copy(config.resultPath, named));
        }
        history::HistoryWindow viewer;
        viewer.openFiles({QDir(folder).filePath(days[0])});
        ASSERT_EQ(viewer.runBands().size(), 1U) << folder.toStdString();
        const history::RunBand& band = viewer.runBands().front();
        viewer.plot().setSelection(static_cast<double>(band.startMs),
                                   static_cast<double>(band.endMs));
        ASSERT_NE(viewer.plot().selectedRun(), nullptr);
        const QString want = history::runFiguresText(result.figures);
        QUVO_WAIT_TRUE(viewer.selectionText().contains(want), 5000)
            << viewer.selectionText().toStdString() << "\n"
            << want.toStdString();
    }
    recorder.stop();
}

}  // namespace
}  // namespace quvo
