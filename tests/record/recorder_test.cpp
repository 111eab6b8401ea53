// The recorder in this process: the meter on a pseudo-terminal behind a link, the clock set by
// the test, the logging tick driven by hand (the interval is long enough that its timer never
// fires), stdout and stderr into buffers.

#include "record/recorder.hpp"
#include "support/wait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>

#include "files/stdout_lines.hpp"
#include "frame_builder.hpp"
#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/folder_lock.hpp"
#include "state/controls.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo::record {
namespace {

using namespace std::chrono_literals;
using test::Pty;
using test::readFile;
using test::writeFile;

constexpr const char* kNeverTicks = "1000";  // seconds: the test ticks by hand

class RecorderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty->ok());
        ASSERT_TRUE(dir.isValid());
    }

    QString link() const { return dir.filePath(QStringLiteral("meter")); }
    QString settingsFile() const { return dir.filePath(QStringLiteral("quvo-meter.ini")); }
    QString dayFile() const { return dir.filePath(QStringLiteral("QUVO202135.csv")); }
    void pointLinkAt(const Pty& at) {
        QFile::remove(link());
        ASSERT_TRUE(QFile::link(QString::fromStdString(at.slavePath()), link()));
    }

    Recorder& make(RecordConfig config, bool terminal = false) {
        out.open(QIODevice::WriteOnly);
        err.open(QIODevice::WriteOnly);
        recorder = std::make_unique<Recorder>(
            std::move(config), ProgramPaths{dir.path(), QStringLiteral("quvo-meter")}, clock, out,
            err, terminal);
        recorder->setRetryPeriod(20ms);
        recorder->onFinished = [this](int code) { finished = code; };
        return *recorder;
    }
    RecordConfig throughLink() const {
        RecordConfig config;
        config.devicePath = link();
        config.interval = QString::fromLatin1(kNeverTicks);
        return config;
    }
    Controls& c() { return recorder->meter().controls(); }

    // Two frames, so the first is decoded (a frame ends at the next start byte).
    void meterSends(double volts, Pty* on = nullptr) {
        const sim::Frame frame = sim::buildFrame({volts, 100, 25});
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE((on != nullptr ? on : pty.get())->write(frame));
        }
    }
    void waitForVolts(const char* text) {
        QUVO_WAIT_EQ(fromGbk(c().电压显示框.text()), QString::fromLatin1(text), 3000);
    }
    void waitUntilRecording() { QUVO_WAIT_TRUE(c().记录数据选择框.checked() == 1, 3000); }
    // One tick, and what the log writer then says it did with the record.
    void tick() {
        clock.advance(1);
        c().时钟2.onTick();
        recorder->meter().logWriter().waitUntilIdle();
    }
    QString errText() const { return QString::fromUtf8(err.data()); }
    QList<QByteArray> outLines() const {
        QList<QByteArray> lines = out.data().split('\n');
        lines.removeLast();  // after the last line end
        return lines;
    }

    QTemporaryDir dir;
    ManualClock clock{LocalTime{2021, 3, 5, 11, 37, 7}};
    std::unique_ptr<Pty> pty = std::make_unique<Pty>();
    QBuffer out;
    QBuffer err;
    std::unique_ptr<Recorder> recorder;
    int finished = -1;
};

TEST_F(RecorderTest, RecordsAsAUserWouldAndPrintsWhatGoesIntoTheDaysFile) {
    pointLinkAt(*pty);
    Recorder& r = make(throughLink());
    ASSERT_FALSE(r.start());
    EXPECT_TRUE(c().connected());
    waitUntilRecording();
    // The interval box's handler set the logging tick, as typing it would.
    EXPECT_EQ(c().时钟2.period(), 1000 * 1000);
    EXPECT_TRUE(errText().contains(QStringLiteral("connected to ") + link()));

    meterSends(5);
    waitForVolts("5.0000");
    tick();  // a new day's file: the header alone
    EXPECT_EQ(r.records(), 0);
    EXPECT_EQ(c().按钮2.caption(), "Timers");
    meterSends(6);
    waitForVolts("6.0000");
    tick();
    // The clock and the integrators run from the first record.
    EXPECT_EQ(c().按钮2.caption(), "Stop");
    EXPECT_TRUE(c().时钟1.isRunning());
    c().时钟1.onTick();
    tick();

    r.meter().logWriter().waitUntilIdle();
    // stdout: the header, then the file's records in the order they were taken, in UTF-8.
    QList<QByteArray> fileLines = QByteArray::fromStdString(readFile(dayFile())).split('\n');
    ASSERT_EQ(fileLines.size(), 4);  // header, two records, "" after the last line end
    const QList<QByteArray> printed = outLines();
    ASSERT_EQ(printed.size(), 3);
    EXPECT_EQ(printed[0], fromGbk(fileLines[0].chopped(1).toStdString()).toUtf8());
    EXPECT_EQ(printed[1], fromGbk(fileLines[2].chopped(1).toStdString()).toUtf8());
    EXPECT_EQ(printed[2], fromGbk(fileLines[1].chopped(1).toStdString()).toUtf8());
    EXPECT_TRUE(printed[1].contains(",6.0000,V,"));
    EXPECT_TRUE(printed[1].contains(",0,mWh,"));  // nothing integrated before the first record
    EXPECT_FALSE(printed[2].contains(",0,mWh,"));
    // A device path is no item of the port list (port "0"); no settings file: the window's note.
    EXPECT_TRUE(printed[2].endsWith(",QUVO_T,0"));
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));

    r.stop();
    EXPECT_FALSE(r.meter().port().isOpen());
    EXPECT_FALSE(c().时钟2.isRunning());
    EXPECT_FALSE(c().时钟1.isRunning());
}

TEST_F(RecorderTest, StoredChoicesAreTheDefaultsTheCommandLineWinsAndTheFileIsNeverWritten) {
    struct Row {
        bool withOptions;
        int baud;
        int parity;
        int period;
        const char* tail;  // of the record: note and port
    };
    const Row rows[] = {
        {false, 9600, 1, 1000 * 1000, ",bench,3"},
        {true, 4800, 4, 2000 * 1000, ",given,4"},
    };
    const std::string ini =
        "[QUVO]\r\nPort=3\r\nBaud=9600\r\nParity=Odd\r\nSeconds=1000\r\n"
        "Graph=1\r\nNote=bench\r\n[Ports]\r\nCOM3=" +
        link().toStdString() + "\r\nCOM4=" + link().toStdString() + "\r\n";
    writeFile(settingsFile(), ini);
    pointLinkAt(*pty);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.withOptions);
        QFile::remove(dayFile());
        RecordConfig config;
        if (row.withOptions) {
            config.portNumber = 4;
            config.baud = QStringLiteral("4800");
            config.parity = 4;
            config.interval = QStringLiteral("2000");
            config.note = QStringLiteral("given");
        }
        Recorder& r = make(config);
        ASSERT_FALSE(r.start());
        ASSERT_TRUE(c().connected());
        EXPECT_EQ(r.meter().port().baudRate(), row.baud);
        EXPECT_EQ(r.meter().port().parity(), row.parity);
        waitUntilRecording();
        EXPECT_EQ(c().时钟2.period(), row.period);
        tick();
        tick();
        ASSERT_EQ(outLines().size(), 2);
        EXPECT_TRUE(outLines()[1].endsWith(row.tail)) << outLines()[1].toStdString();
        r.stop();
        recorder.reset();
        out.close();
        out.setData({});
        err.close();
        err.setData({});
        EXPECT_EQ(readFile(settingsFile()), ini);
    }
}

TEST_F(RecorderTest, WaitsForTheMeterAndFollowsItAwayAndBack) {
    Recorder& r = make(throughLink());
    ASSERT_FALSE(r.start());  // nothing behind the link yet
    EXPECT_FALSE(c().connected());
    EXPECT_TRUE(r.waitingForMeter());
    // A few tries, said once.
    int tries = 0;
    r.meter().port().deviceForPort = [&, device = r.meter().port().deviceForPort](int n) {
        ++tries;
        return device(n);
    };
    QUVO_WAIT_TRUE(tries >= 3, 3000);
    EXPECT_EQ(errText().count(QStringLiteral("waiting for the meter on ") + link()), 1);
    EXPECT_EQ(c().记录数据选择框.checked(), 0);

    pointLinkAt(*pty);
    waitUntilRecording();
    meterSends(5);
    waitForVolts("5.0000");
    tick();
    tick();

    // Pulled: the far side closes and the link goes.
    pty->closeMaster();
    QFile::remove(link());
    QUVO_WAIT_TRUE(!c().connected(), 3000);
    QUVO_WAIT_TRUE(errText().contains(QStringLiteral("lost the meter on ") + link()), 3000);
    tick();  // recording goes on, with the readouts at "0"

    // Plugged back: a new line behind the same link.
    auto returned = std::make_unique<Pty>();
    pointLinkAt(*returned);
    QUVO_WAIT_TRUE(c().connected(), 3000);
    QUVO_WAIT_TRUE(errText().contains(QStringLiteral("the meter is back on ") + link()), 3000);
    meterSends(7, returned.get());
    waitForVolts("7.0000");
    tick();

    const QList<QByteArray> printed = outLines();
    ASSERT_EQ(printed.size(), 4);
    EXPECT_TRUE(printed[1].contains(",5.0000,V,"));
    EXPECT_TRUE(printed[2].contains(",0,V,"));
    EXPECT_TRUE(printed[3].contains(",7.0000,V,"));
    EXPECT_EQ(c().记录数据选择框.checked(), 1);
    EXPECT_EQ(c().按钮2.caption(), "Stop");  // the clock ran on through it
    EXPECT_EQ(finished, -1);
}

TEST_F(RecorderTest, AFolderThatCannotBeWrittenIsExitOne) {
    writeFile(dir.filePath(QStringLiteral("plain")), "x");
    for (const QString& folder :
         {dir.filePath(QStringLiteral("plain")), dir.filePath(QStringLiteral("plain/sub")),
          QStringLiteral("/proc")}) {
        SCOPED_TRACE(folder.toStdString());
        RecordConfig config = throughLink();
        config.folder = folder;
        EXPECT_EQ(make(config).start(), 1);
        EXPECT_TRUE(
            errText().contains(QStringLiteral("cannot write the day's files in ") + folder));
        recorder.reset();
        err.close();
        out.close();
    }
}

TEST_F(RecorderTest, AFolderAnotherProgramRecordsIntoIsExitOne) {
    dailylog::FolderLock other(dir.path());
    QString why;
    ASSERT_TRUE(other.acquire(&why)) << why.toStdString();
    RecordConfig config = throughLink();
    config.folder = dir.path();
    EXPECT_EQ(make(config).start(), 1);
    EXPECT_TRUE(errText().contains(QStringLiteral("is recording into this folder")))
        << errText().toStdString();
}

TEST_F(RecorderTest, StoredChoicesThatCannotWorkAreExitTwo) {
    for (const char* keys : {"Seconds=abc\r\n", "Seconds=0\r\n", "Baud=fast\r\nSeconds=1\r\n"}) {
        SCOPED_TRACE(keys);
        writeFile(settingsFile(), std::string("[QUVO]\r\n") + keys);
        RecordConfig config;
        config.devicePath = link();
        EXPECT_EQ(make(config).start(), 2);
        const QString key = QString::fromLatin1(keys).section(QLatin1Char('='), 0, 0);
        EXPECT_TRUE(errText().contains(key + QLatin1Char('='))) << errText().toStdString();
        recorder.reset();
        err.close();
        err.setData({});
        out.close();
    }
}

TEST_F(RecorderTest, ADaysFileThatTakesNothingFromTheStartIsExitOneLaterOnlySaidAndRetried) {
    pointLinkAt(*pty);
    ASSERT_TRUE(QDir().mkdir(dayFile()));  // root writes anywhere: a folder in the file's place
    Recorder& r = make(throughLink());
    ASSERT_FALSE(r.start());
    waitUntilRecording();
    tick();
    QUVO_WAIT_EQ(finished, 1, 3000);
    EXPECT_TRUE(errText().contains(QDir::toNativeSeparators(dayFile())));
    recorder.reset();
    finished = -1;
    err.close();
    err.setData({});
    out.close();

    ASSERT_TRUE(QDir().rmdir(dayFile()));
    Recorder& again = make(throughLink());
    ASSERT_FALSE(again.start());
    waitUntilRecording();
    tick();
    tick();
    again.meter().logWriter().waitUntilIdle();
    ASSERT_TRUE(QFile::remove(dayFile()));  // the file fails later: said, not fatal
    ASSERT_TRUE(QDir().mkdir(dayFile()));
    tick();
    QUVO_WAIT_TRUE(errText().contains(QDir::toNativeSeparators(dayFile())), 3000);
    ASSERT_TRUE(QDir().rmdir(dayFile()));
    tick();
    QUVO_WAIT_TRUE(errText().contains(QStringLiteral("again")), 3000);
    QCoreApplication::processEvents();  // a finish would have been queued by now
    EXPECT_EQ(finished, -1);
}

TEST_F(RecorderTest, WithoutAFileEveryTickIsAJsonLineAndTheFolderStaysEmpty) {
    pointLinkAt(*pty);
    RecordConfig config = throughLink();
    config.writeFile = false;
    config.format = OutputFormat::Json;
    config.folder = dir.filePath(QStringLiteral("logs"));
    Recorder& r = make(config);
    ASSERT_FALSE(r.start());
    waitUntilRecording();
    meterSends(5);
    waitForVolts("5.0000");
    tick();
    tick();
    const QList<QByteArray> printed = outLines();
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(printed[0].startsWith("{\"time\":\"2021-03-05T11:37:08"));
    EXPECT_TRUE(printed[0].contains("\"voltage_V\":5.0000,"));
    EXPECT_FALSE(QFileInfo::exists(config.folder));
}

// Whether the meter was there, record by record: away before the first frame, present while
// frames come, away once they stop for more than two seconds and at once when the device goes,
// away again on its return until its first frame. The events file says the same.
TEST_F(RecorderTest, JsonSaysWhetherTheMeterWasThereAndTheEventsFileSaysWhenItChanged) {
    pointLinkAt(*pty);
    RecordConfig config = throughLink();
    config.format = OutputFormat::Json;
    Recorder& r = make(config);
    ASSERT_FALSE(r.start());
    waitUntilRecording();
    tick();  // the day's file's header
    tick();  // connected, no frame yet
    meterSends(5);
    waitForVolts("5.0000");
    tick();
    // 2.9 s after the frame: the stale reset, which counts whole seconds, leaves the readouts.
    clock.advanceMilliseconds(900);
    tick();
    EXPECT_EQ(c().电压显示框.text(), "5.0000");
    r.meter().presence().check();  // as its timer does
    meterSends(6);
    waitForVolts("6.0000");
    tick();
    pty->closeMaster();
    QFile::remove(link());
    QUVO_WAIT_TRUE(!c().connected(), 3000);
    tick();  // lost a moment after a frame: away at once
    auto returned = std::make_unique<Pty>();
    pointLinkAt(*returned);
    QUVO_WAIT_TRUE(c().connected(), 3000);
    tick();  // back, before its first frame
    meterSends(7, returned.get());
    waitForVolts("7.0000");
    tick();

    struct Row {
        const char* meter;
        double volts;  // < 0: null
    };
    const Row expected[] = {{"away", -1}, {"present", 5}, {"away", -1},  {"present", 6},
                            {"away", -1}, {"away", -1},   {"present", 7}};
    const QList<QByteArray> printed = outLines();
    ASSERT_EQ(printed.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(printed[qsizetype(i)].toStdString());
        const QJsonObject o = QJsonDocument::fromJson(printed[qsizetype(i)]).object();
        EXPECT_EQ(o.value(QStringLiteral("meter")).toString(), QLatin1String(expected[i].meter));
        if (expected[i].volts < 0) {
            EXPECT_TRUE(o.value(QStringLiteral("voltage_V")).isNull());
            EXPECT_TRUE(o.value(QStringLiteral("current_mA")).isNull());
        } else {
            EXPECT_DOUBLE_EQ(o.value(QStringLiteral("voltage_V")).toDouble(), expected[i].volts);
        }
        EXPECT_TRUE(o.value(QStringLiteral("energy_mWh")).isDouble());
    }
    EXPECT_TRUE(printed[2].startsWith("{\"time\":\"2021-03-05T11:37:11.900+"));

    r.stop();
    QStringList names;
    for (const dailylog::Event& e :
         dailylog::readEventsFile(dir.filePath(QStringLiteral("QUVO202135.events")))) {
        names << e.event;
    }
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(),
              "program-start interval connected recording-on timers-on meter-silent "
              "meter-speaking meter-lost meter-back program-stop");
}

TEST_F(RecorderTest, EntriesOfADamagedJournalSetAsideAreAnEvent) {
    writeFile(dayFile(), std::string(dailylog::kHeader) + "\r\n");
    writeFile(dir.filePath(QStringLiteral("QUVO202135.journal")),
              "Records of a day's file that are not in it yet.\n\x01\xFFgarbage\nno entry\n");
    pointLinkAt(*pty);
    Recorder& r = make(throughLink());
    ASSERT_FALSE(r.start());
    const QString events = dir.filePath(QStringLiteral("QUVO202135.events"));
    const auto setAside = [&] {
        for (const dailylog::Event& e : dailylog::readEventsFile(events)) {
            if (e.event == QLatin1String("records-set-aside")) {
                return e.fields.value(QStringLiteral("count")).toInt();
            }
        }
        return 0;
    };
    QUVO_WAIT_EQ(setAside(), 1, 3000);
    r.stop();
}

// stdout on a pipe of 4 KiB that nobody reads: the records go on, stderr says so once and the
// status line counts the lines dropped; once the pipe is read, stderr says how many were lost.
TEST_F(RecorderTest, AStdoutNobodyReadsIsSaidOnceCountedOnTheStatusLineAndSaidAgainWhenRead) {
    pointLinkAt(*pty);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    ::fcntl(ends[1], F_SETFL, 0);  // the writer's end blocks, as a reader's pipe does
    auto lines = std::make_unique<StdoutLines>(ends[1], 2);
    err.open(QIODevice::WriteOnly);
    recorder = std::make_unique<Recorder>(throughLink(),
                                          ProgramPaths{dir.path(), QStringLiteral("quvo-meter")},
                                          clock, *lines, err, true);
    ASSERT_FALSE(recorder->start());
    waitUntilRecording();
    // Each tick's line goes out until the pipe is full; then two wait, and the rest are dropped.
    QUVO_WAIT_TRUE((tick(), lines->dropped() >= 5), 10000);
    const std::int64_t records = recorder->records();
    for (int k = 0; k < 3; ++k) {
        tick();
    }
    EXPECT_EQ(recorder->records(), records + 3);
    QUVO_WAIT_TRUE(errText().contains(QStringLiteral("stdout is not being read: %1 lines "
                                                     "dropped")
                                          .arg(lines->dropped())),
                   3000);
    EXPECT_EQ(errText().count(QStringLiteral("quvo-record: stdout is not being read")), 1);

    const std::int64_t dropped = lines->dropped();
    char sink[4096];
    QUVO_WAIT_TRUE(
        ((void)::read(ends[0], sink, sizeof sink),
         errText().contains(QStringLiteral("quvo-record: stdout is being read again: %1 lines "
                                           "dropped")
                                .arg(dropped))),
        5000);
    recorder->stop();
    recorder.reset();
    lines.reset();
    ::close(ends[0]);
    ::close(ends[1]);
}

// The status line is rewritten at each record; its timer rewrites it only when no record has for
// its period, so records as frequent leave the timer nothing to do.
TEST_F(RecorderTest, TheStatusTimerRefreshesOnlyALineThatRecordsLeaveStale) {
    pointLinkAt(*pty);
    constexpr auto kPeriod = 250ms;
    Recorder& r = make(throughLink(), true);
    r.setStatusPeriod(kPeriod);
    ASSERT_FALSE(r.start());
    waitUntilRecording();
    tick();  // the day's header
    const auto rewrites = [this] { return err.data().count("  recording  "); };

    const qsizetype before = rewrites();
    QElapsedTimer sinceTick;
    std::chrono::milliseconds longestGap{0};
    constexpr int kTicks = 40;
    for (int k = 0; k < kTicks; ++k) {
        longestGap = std::max(longestGap, std::chrono::milliseconds{sinceTick.restart()});
        tick();
        QTest::qWait(20);
    }
    // Four periods' worth of records, and a rewrite for each alone.
    if (longestGap < kPeriod) {
        EXPECT_EQ(rewrites() - before, kTicks);
    }
    // No records: the timer keeps the line fresh.
    const qsizetype quiet = rewrites();
    QUVO_WAIT_TRUE(rewrites() >= quiet + 2, 3000);
    r.stop();
}

TEST_F(RecorderTest, KeepsAStatusLineOnlyOnATerminal) {
    pointLinkAt(*pty);
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        Recorder& r = make(throughLink(), terminal);
        ASSERT_FALSE(r.start());
        waitUntilRecording();
        tick();
        tick();
        EXPECT_EQ(err.data().contains("\r"), terminal);
        EXPECT_EQ(errText().contains(link() + QStringLiteral("  recording  1 record  ")), terminal);
        r.stop();
        recorder.reset();
        err.close();
        err.setData({});
        out.close();
        out.setData({});
    }
}

}  // namespace
}  // namespace quvo::record
