// A test run in the built quvo-record, as a bench user makes one: a cell on a pseudo-terminal
// meter at 500 mA running down through its cut-off, the recorder ending by itself at the
// crossing with a result file, and a condition it cannot read refused.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>

#include "frame_builder.hpp"
#include "meter_line.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace quvo::record {
namespace {

const QString kRecorder = QStringLiteral(QUVO_RECORD_PATH);

QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

TEST(RunProcess, EndsByItselfAtTheCutOffWithAResultThatAddsUp) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    // 3.3 V falling by 10 mV a second at 500 mA: 3.0 V is crossed after 30 s.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point begun = Steady::now();
    std::atomic<std::int64_t> crossedAtMs{-1};
    meter.stream(
        [&] {
            const double seconds = std::chrono::duration<double>(Steady::now() - begun).count();
            const double volts = 3.3 - 0.01 * seconds;
            if (volts < 3.0 && crossedAtMs.load() < 0) {
                crossedAtMs =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - begun)
                        .count();
            }
            return sim::buildFrame({volts, 500, 25});
        },
        std::chrono::milliseconds(100));

    const QString result = dir.filePath(QStringLiteral("R.json"));
    QProcess recorder;
    recorder.start(kRecorder, {QStringLiteral("--port"), meter.slavePath(),
                               QStringLiteral("--interval"), QStringLiteral("0.5"),
                               QStringLiteral("--stop-if"), QStringLiteral("voltage<3.0"),
                               QStringLiteral("--result"), result, QStringLiteral("--folder"),
                               dir.filePath(QStringLiteral("logs")), QStringLiteral("--no-file")});
    ASSERT_TRUE(recorder.waitForStarted());
    ASSERT_TRUE(recorder.waitForFinished(60000));
    const auto endedAtMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - begun).count();
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0) << err.toStdString();
    ASSERT_GE(crossedAtMs.load(), 0);
    EXPECT_LE(endedAtMs - crossedAtMs.load(), 1500) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped: voltage<3.0 at ")) << err.toStdString();

    const QJsonObject r = readJson(result);
    EXPECT_EQ(r.value(QLatin1String("stop_reason")).toString(), QStringLiteral("voltage<3.0"));
    EXPECT_EQ(r.value(QLatin1String("conditions")).toArray().first().toString(),
              QStringLiteral("voltage<3.0"));
    const double duration = r.value(QLatin1String("duration_s")).toDouble();
    const double charge = r.value(QLatin1String("charge_mAh")).toDouble();
    const double energy = r.value(QLatin1String("energy_mWh")).toDouble();
    const QJsonObject volts = r.value(QLatin1String("voltage_V")).toObject();
    const double meanVolts = volts.value(QLatin1String("mean")).toDouble();
    const double expectedCharge = 500.0 * duration / 3600;
    EXPECT_GT(duration, 25);
    EXPECT_NEAR(charge, expectedCharge, 0.07 * expectedCharge);
    EXPECT_NEAR(energy, meanVolts * charge, 0.07 * meanVolts * charge);
    EXPECT_GE(volts.value(QLatin1String("min")).toDouble(), 2.98);
    EXPECT_LT(volts.value(QLatin1String("min")).toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(r.value(QLatin1String("coverage")).toDouble(), 1.0);
    EXPECT_GE(r.value(QLatin1String("records")).toInt(), 50);
}

TEST(RunProcess, ARunAKillCutShortIsFinishedAtTheNextStartFromItsRecords) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    const QStringList arguments{QStringLiteral("--port"),     meter.slavePath(),
                                QStringLiteral("--interval"), QStringLiteral("0.5"),
                                QStringLiteral("--folder"),   dir.path()};
    QProcess killed;
    killed.start(kRecorder,
                 arguments + QStringList{QStringLiteral("--name"), QStringLiteral("A"),
                                         QStringLiteral("--stop-if"), QStringLiteral("voltage<1")});
    ASSERT_TRUE(killed.waitForStarted());
    QTest::qWait(4000);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));
    ASSERT_TRUE(QDir(dir.path()).entryList({QStringLiteral("QUVO-run-*.json")}).isEmpty());

    QProcess next;
    next.start(kRecorder,
               arguments + QStringList{QStringLiteral("--duration"), QStringLiteral("1")});
    ASSERT_TRUE(next.waitForFinished(10000));
    const QByteArray err = next.readAllStandardError();
    EXPECT_EQ(next.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("finished the test run a crash cut short")) << err.toStdString();
    const QStringList results = QDir(dir.path()).entryList({QStringLiteral("QUVO-run-*.json")});
    ASSERT_EQ(results.size(), 1);
    const QJsonObject r = readJson(QDir(dir.path()).filePath(results[0]));
    EXPECT_EQ(r.value(QLatin1String("stop_reason")).toString(),
              QStringLiteral("program ended unexpectedly"));
    EXPECT_EQ(r.value(QLatin1String("name")).toString(), QStringLiteral("A"));
    EXPECT_GE(r.value(QLatin1String("records")).toInt(), 3);
    EXPECT_GT(r.value(QLatin1String("duration_s")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(
        r.value(QLatin1String("voltage_V")).toObject().value(QLatin1String("mean")).toDouble(), 5);
    EXPECT_NEAR(r.value(QLatin1String("charge_mAh")).toDouble(),
                100 * r.value(QLatin1String("duration_s")).toDouble() / 3600, 0.04);
}

// Ctrl+C ends the run by hand; the --on-stop program gets the result file's path as its only
// argument, with no shell between (the path's blank and quote stay as they are), and the
// environment the recorder was started with (not the event-dispatcher choice it made for itself).
TEST(RunProcess, CtrlCEndsTheRunByHandAndTheOnStopProgramGetsThePath) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    const QString script = dir.filePath(QStringLiteral("on-stop.sh"));
    const QString seen = dir.filePath(QStringLiteral("seen"));
    test::writeFile(script,
                    "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$#\" \"${QT_NO_GLIB-unset}\" > '" +
                        seen.toStdString() + "'\nexit 3\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString result = dir.filePath(QStringLiteral("cell 'A'.json"));

    QProcess recorder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    recorder.setProcessEnvironment(environment);
    recorder.start(kRecorder,
                   {QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                    QStringLiteral("0.2"), QStringLiteral("--no-file"), QStringLiteral("--folder"),
                    dir.path(), QStringLiteral("--stop-if"), QStringLiteral("voltage<1"),
                    QStringLiteral("--result"), result, QStringLiteral("--on-stop"), script});
    ASSERT_TRUE(recorder.waitForStarted());
    QByteArray printed;
    QUVO_WAIT_TRUE((printed += recorder.readAllStandardOutput()).count('\n') >= 4, 10000);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_EQ(recorder.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("stopped: stopped by hand at ")) << err.toStdString();
    EXPECT_TRUE(err.contains("exited with status 3")) << err.toStdString();
    EXPECT_EQ(readJson(result).value(QLatin1String("stop_reason")).toString(),
              QStringLiteral("stopped by hand"));
    EXPECT_EQ(QString::fromStdString(test::readFile(seen)), result + QStringLiteral("|1|unset"));
}

// A recorder in a run, ended by SIGTERM once it has printed a few records; its exit code, its
// stderr and how long it took from the signal.
struct Terminated {
    int exitCode = -1;
    QByteArray err;
    qint64 stopMs = -1;
};

Terminated terminateRun(const QStringList& arguments, const std::function<void()>& meanwhile) {
    e2e::MeterLine meter;
    EXPECT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    QProcess recorder;
    recorder.start(kRecorder,
                   arguments + QStringList{QStringLiteral("--port"), meter.slavePath(),
                                           QStringLiteral("--interval"), QStringLiteral("0.2")});
    Terminated out;
    if (!recorder.waitForStarted()) {
        return out;
    }
    QByteArray printed;
    if (!QTest::qWaitFor(
            [&] { return (printed += recorder.readAllStandardOutput()).count('\n') >= 4; },
            10000)) {
        ADD_FAILURE() << "no records: " << recorder.readAllStandardError().toStdString();
        return out;
    }
    meanwhile();
    QElapsedTimer stopping;
    stopping.start();
    recorder.terminate();
    if (recorder.waitForFinished(10000)) {
        out.stopMs = stopping.elapsed();
        out.exitCode = recorder.exitCode();
    }
    out.err = recorder.readAllStandardError();
    return out;
}

TEST(RunProcess, SigtermExitsOneWhenTheResultsFolderWentAwayMeanwhile) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("results"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const Terminated ended =
        terminateRun({QStringLiteral("--no-file"), QStringLiteral("--folder"), dir.path(),
                      QStringLiteral("--name"), QStringLiteral("cell 7"),
                      QStringLiteral("--result"), QDir(folder).filePath(QStringLiteral("R.json"))},
                     [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); });
    EXPECT_EQ(ended.exitCode, 1) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains("cannot write the result file")) << ended.err.toStdString();
}

TEST(RunProcess, ASlowOnStopProgramNeverHoldsUpTheStopAndRunsOnAfterIt) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("slow.sh"));
    const QString done = dir.filePath(QStringLiteral("done"));
    test::writeFile(script, "#!/bin/sh\nsleep 3\n: > '" + done.toStdString() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Terminated ended =
        terminateRun({QStringLiteral("--folder"), dir.path(), QStringLiteral("--stop-if"),
                      QStringLiteral("voltage<1"), QStringLiteral("--on-stop"), script},
                     [] {});
    EXPECT_EQ(ended.exitCode, 0) << ended.err.toStdString();
    EXPECT_GE(ended.stopMs, 0);
    EXPECT_LT(ended.stopMs, 1500) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains("still runs; left to run on its own"))
        << ended.err.toStdString();
    EXPECT_FALSE(QFile::exists(done));
    QUVO_WAIT_TRUE(QFile::exists(done), 8000);  // not killed with the recorder
}

TEST(RunProcess, AResultInAMissingFolderIsRefusedAtTheStart) {
    QTemporaryDir dir;
    QProcess recorder;
    QElapsedTimer took;
    took.start();
    recorder.start(kRecorder, {QStringLiteral("--folder"), dir.path(), QStringLiteral("--result"),
                               dir.filePath(QStringLiteral("gone/R.json")),
                               QStringLiteral("--port"), QStringLiteral("/dev/null/none")});
    ASSERT_TRUE(recorder.waitForFinished(10000));
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(recorder.exitCode(), 2);
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_TRUE(err.contains("--result ")) << err.toStdString();
    EXPECT_TRUE(err.contains("does not exist")) << err.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(RunProcess, ACondtionThatDoesNotParseExitsTwoNamingIt) {
    QProcess recorder;
    recorder.start(kRecorder, {QStringLiteral("--stop-if"), QStringLiteral("voltage<<3"),
                               QStringLiteral("--port"), QStringLiteral("/dev/null/none")});
    ASSERT_TRUE(recorder.waitForFinished(10000));
    EXPECT_EQ(recorder.exitCode(), 2);
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_TRUE(err.contains("--stop-if 'voltage<<3'")) << err.toStdString();
    EXPECT_TRUE(err.contains("\"<<\" is not a comparison")) << err.toStdString();
}

}  // namespace
}  // namespace quvo::record
