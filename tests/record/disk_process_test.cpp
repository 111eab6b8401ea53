// The built recorder on a disk that fails under it: flushes that fail with EIO (a preload library
// makes fsync and fdatasync fail while a flag file exists), and a log folder removed and made
// again while it records, with or without a second recorder given the new folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "frame_builder.hpp"
#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "log/log_journal.hpp"
#include "meter_line.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace quvo::record {
namespace {

const QString kRecorder = QStringLiteral(QUVO_RECORD_PATH);

// A recorder at 0.1 s with JSON on stdout, whose output is gathered as it comes.
class Recording {
  public:
    Recording(const QString& device, const QString& folder, const QString& failFlag = {},
              const QString& note = QStringLiteral("QUVO_T")) {
        if (!failFlag.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
            env.insert(QStringLiteral("LD_PRELOAD"),
                       preload.isEmpty()
                           ? QStringLiteral(QUVO_FAILING_SYNC)
                           : preload + QLatin1Char(':') + QStringLiteral(QUVO_FAILING_SYNC));
            env.insert(QStringLiteral("QUVO_FAIL_SYNC"), failFlag);
            // A sanitized build's runtime would refuse to come after the preload.
            env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
            process.setProcessEnvironment(env);
        }
        process.start(kRecorder,
                      {QStringLiteral("--port"), device, QStringLiteral("--interval"),
                       QStringLiteral("0.1"), QStringLiteral("--format"), QStringLiteral("json"),
                       QStringLiteral("--folder"), folder, QStringLiteral("--note"), note});
        process.waitForStarted();
    }
    ~Recording() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void read() {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
    }
    qsizetype lines() {
        read();
        return out.count('\n');
    }
    bool waitForLines(qsizetype n, int ms = 10000) {
        return QTest::qWaitFor([&] { return lines() >= n; }, ms);
    }
    bool waitForErr(const char* needle, int ms = 10000) {
        return QTest::qWaitFor(
            [&] {
                read();
                return err.contains(needle);
            },
            ms);
    }
    // SIGTERM; the exit code, -1 when it did not end in time.
    int stop() {
        process.terminate();
        if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        read();
        return process.exitCode();
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

QString today(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}
QString dayFile(const QString& folder) {
    return today(folder, dailylog::fileName(SystemClock().now()));
}
std::vector<dailylog::Event> eventsOf(const QString& folder, const QString& name) {
    std::vector<dailylog::Event> found;
    for (dailylog::Event& e :
         dailylog::readEventsFile(today(folder, dailylog::eventsFileName(SystemClock().now())))) {
        if (e.event == name) {
            found.push_back(std::move(e));
        }
    }
    return found;
}
// The records of the day's file (its header left out).
QList<QByteArray> records(const QString& folder) {
    QList<QByteArray> lines =
        QByteArray::fromStdString(test::readFile(dayFile(folder))).split('\n');
    lines.removeIf([](const QByteArray& line) { return line.count(',') < 16; });
    return lines.mid(1);
}

TEST(DiskProcess, FlushesThatFailAreSaidNoRecordIsReportedAndTheExitIsOne) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString flag = dir.filePath(QStringLiteral("fail"));
    e2e::MeterLine meter;
    meter.stream(sim::buildFrame({5, 100, 25}));
    Recording r(meter.slavePath(), logs, flag);
    ASSERT_TRUE(r.waitForLines(5)) << r.err.toStdString();

    ASSERT_TRUE(QFile(flag).open(QIODevice::WriteOnly));
    ASSERT_TRUE(r.waitForErr("disk error")) << r.err.toStdString();
    const qsizetype failing = r.lines();
    QTest::qWait(1500);
    // No record goes out as kept while the disk takes none (one or two may have been on their
    // way).
    EXPECT_LE(r.lines() - failing, 2) << r.err.toStdString();

    ASSERT_TRUE(QFile::remove(flag));
    ASSERT_TRUE(r.waitForLines(r.lines() + 5)) << r.err.toStdString();
    EXPECT_EQ(r.stop(), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Input/output error")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("exit status 1")) << r.err.toStdString();

    // The events say what failed, and which stretch of records was lost.
    EXPECT_FALSE(eventsOf(logs, QStringLiteral("disk-error")).empty());
    const std::vector<dailylog::Event> lost = eventsOf(logs, QStringLiteral("records-lost"));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_GE(lost[0].fields.value(QLatin1String("records")).toInt(), 10);
    EXPECT_LT(lost[0].fields.value(QLatin1String("from")).toString(),
              lost[0].fields.value(QLatin1String("until")).toString());
}

// A journal left by a kill holds records the day's file has; it goes only once that file is on
// the disk.
TEST(DiskProcess, AJournalStaysUntilTheDaysFileItCoversIsFlushed) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString flag = dir.filePath(QStringLiteral("fail"));
    const QString journal =
        today(logs, dailylog::journalName(dailylog::fileName(SystemClock().now())));
    {
        e2e::MeterLine meter;
        meter.stream(sim::buildFrame({5, 100, 25}));
        Recording r(meter.slavePath(), logs);
        ASSERT_TRUE(r.waitForLines(5)) << r.err.toStdString();
        r.process.kill();
        r.process.waitForFinished();
    }
    ASSERT_TRUE(QFile::exists(journal));
    const std::string left = test::readFile(journal);
    ASSERT_TRUE(QFile(flag).open(QIODevice::WriteOnly));
    // No meter: the recorder only puts in what the kill left.
    const QString none = dir.filePath(QStringLiteral("no-meter"));
    {
        Recording r(none, logs, flag);
        ASSERT_TRUE(r.waitForErr("waiting for the meter")) << r.err.toStdString();
        EXPECT_EQ(r.stop(), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("disk error")) << r.err.toStdString();
    }
    EXPECT_EQ(test::readFile(journal), left);
    ASSERT_TRUE(QFile::remove(flag));
    {
        Recording r(none, logs, flag);
        ASSERT_TRUE(r.waitForErr("waiting for the meter")) << r.err.toStdString();
        EXPECT_EQ(r.stop(), 0) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(journal));
}

TEST(DiskProcess, AFolderMadeAgainIsLockedAgainBeforeARecordGoesIn) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    e2e::MeterLine meter;
    meter.stream(sim::buildFrame({5, 100, 25}));
    Recording r(meter.slavePath(), logs);
    ASSERT_TRUE(r.waitForLines(5)) << r.err.toStdString();

    ASSERT_TRUE(QDir(logs).removeRecursively());
    ASSERT_TRUE(r.waitForErr("removed or replaced")) << r.err.toStdString();
    QTest::qWait(500);
    ASSERT_TRUE(QDir().mkpath(logs));
    QUVO_WAIT_TRUE(records(logs).size() >= 3, 10000);
    // The lock is this recorder's again, in the new folder.
    const QByteArray pid = QByteArray::number(r.process.processId());
    EXPECT_TRUE(QByteArray::fromStdString(test::readFile(today(logs, QStringLiteral("QUVO.lock"))))
                    .startsWith(pid + '\n'));
    EXPECT_EQ(r.stop(), 1) << r.err.toStdString();
    const std::vector<dailylog::Event> lost = eventsOf(logs, QStringLiteral("records-lost"));
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_GE(lost[0].fields.value(QLatin1String("records")).toInt(), 3);
    EXPECT_TRUE(
        lost[0].fields.value(QLatin1String("reason")).toString().contains(QLatin1String("folder")));
}

// Whichever of the two takes the folder made again first records there; the other one is kept out.
TEST(DiskProcess, AFolderMadeAgainAndGivenToASecondRecorderHoldsOneMetersRecords) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    e2e::MeterLine first;
    e2e::MeterLine second;
    first.stream(sim::buildFrame({5, 100, 25}));
    second.stream(sim::buildFrame({5, 100, 25}));
    // Told apart by their notes: a record taken before the first frame reads 0 V in both.
    Recording a(first.slavePath(), logs, {}, QStringLiteral("first"));
    ASSERT_TRUE(a.waitForLines(5)) << a.err.toStdString();

    ASSERT_TRUE(QDir(logs).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(logs));
    Recording b(second.slavePath(), logs, {}, QStringLiteral("second"));
    // Stopped only once it is up: a SIGTERM before its handler is in place would kill it.
    ASSERT_TRUE(b.waitForErr("connected to")) << b.err.toStdString();
    QUVO_WAIT_TRUE(records(logs).size() >= 20, 10000);
    const int bEnded = b.stop();
    const int aEnded = a.stop();
    const QList<QByteArray> kept = records(logs);
    ASSERT_FALSE(kept.isEmpty());
    const QByteArray meter = kept.first().contains(",second,") ? ",second," : ",first,";
    for (const QByteArray& line : kept) {
        EXPECT_TRUE(line.contains(meter)) << line.toStdString();
    }
    // The events are the holder's alone: the other's stop, even after the holder's, is not there.
    EXPECT_EQ(eventsOf(logs, QStringLiteral("program-stop")).size(), 1u);
    EXPECT_LE(eventsOf(logs, QStringLiteral("program-start")).size(), 1u);
    // The one kept out said so; the first lost its folder, which its exit says.
    EXPECT_EQ(aEnded, 1) << a.err.toStdString();
    if (meter == ",second,") {
        EXPECT_EQ(bEnded, 0) << b.err.toStdString();
        EXPECT_TRUE(a.err.contains("folder")) << a.err.toStdString();
    } else {
        EXPECT_EQ(bEnded, 1) << b.err.toStdString();
        EXPECT_TRUE(b.err.contains("another copy of the program")) << b.err.toStdString();
    }
}

}  // namespace
}  // namespace quvo::record
