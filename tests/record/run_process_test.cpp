// A test run in the built quvo-record, as a bench user makes one: a cell on a pseudo-terminal
// meter at 500 mA running down through its cut-off, the recorder ending by itself at the
// crossing with a result file, and a condition it cannot read refused.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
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
#include <cmath>
#include <functional>
#include <map>

#include "frame_builder.hpp"
#include "meter_line.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"

namespace quvo::record {
namespace {

// Runs the recorder as a child process against a simulated meter and judges it from outside: by
// exit code, stderr, printed records, and the files it leaves in a temporary folder. The tests
// that need readings start the meter's stream before the recorder, then end the run through a stop
// condition, a duration, a signal or a kill. They then compare the result file with arithmetic on
// the simulated readings, with the event log, or with the history viewer's output. readJson loads
// the result files, and terminateRun holds the sequence that the two SIGTERM tests share. Exit
// codes are part of what is checked: 0 for a run that ended well, 1 for a result that could not be
// written, 2 for arguments refused at the start.
const QString kRecorder = QStringLiteral(QUVO_RECORD_PATH);

// Gives an empty object both when the file cannot be opened and when its content is not a JSON
// object. Values read from it then come back as 0 or an empty string, so a missing result shows up
// as failed expectations in the caller and not as a crash here.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The voltage follows the clock and not a frame count, so the moment of crossing is known
// independently of how many frames were sent. The test keeps that moment itself and measures the
// recorder's reaction against it.
TEST(RunProcess, EndsByItselfAtTheCutOffWithAResultThatAddsUp) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    // 3.3 V falling by 10 mV a second at 500 mA: 3.0 V is crossed after 30 s.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point begun = Steady::now();
    // -1 means not crossed yet. It is atomic because the frame callback writes it while the test's
    // own thread sits in waitForFinished, which runs no event loop.
    std::atomic<std::int64_t> crossedAtMs{-1};
    meter.stream(
        [&] {
            const double seconds = std::chrono::duration<double>(Steady::now() - begun).count();
            const double volts = 3.3 - 0.01 * seconds;
            // The check for a negative value keeps the first crossing. Without it each later frame
            // below 3.0 V would move the mark forward and make the recorder look faster than it
            // was.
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
    // The crossing is due 30 s after the stream began, so 60 s leaves as much again for a slow
    // machine before the test gives up.
    ASSERT_TRUE(recorder.waitForFinished(60000));
    const auto endedAtMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - begun).count();
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0) << err.toStdString();
    // Had the recorder ended before the voltage fell below 3.0 V, the mark would still be -1 and
    // the delay computed from it would mean nothing.
    ASSERT_GE(crossedAtMs.load(), 0);
    // The delay covers the wait for the next frame (up to about 100 ms), the 0.5 s recording
    // interval, the writing of the result and the exit of the process.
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
    // Milliamps times seconds over 3600 gives mAh: 30 s at 500 mA is about 4.17 mAh, and the 7 %
    // allowance is then about 0.29 mAh.
    const double expectedCharge = 500.0 * duration / 3600;
    // The stream starts before the recorder, so the run is somewhat shorter than the 30 s of
    // falling voltage. This line also gives the relative checks their weight: with an unreadable
    // result, duration and charge would both be 0 and the charge check would hold trivially.
    EXPECT_GT(duration, 25);
    EXPECT_NEAR(charge, expectedCharge, 0.07 * expectedCharge);
    // The current is constant, so energy is mean voltage times charge: about 3.15 V times 4.17
    // mAh, or 13.1 mWh.
    EXPECT_NEAR(energy, meanVolts * charge, 0.07 * meanVolts * charge);
    // At 10 mV a second, 2.98 V is reached 2 s after the crossing, so this bounds how far past the
    // cut-off the run recorded. The next check requires the reading that met the condition to be
    // part of the statistics.
    EXPECT_GE(volts.value(QLatin1String("min")).toDouble(), 2.98);
    EXPECT_LT(volts.value(QLatin1String("min")).toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(r.value(QLatin1String("coverage")).toDouble(), 1.0);
    // At 0.5 s a record, 30 s would give about 60; 50 allows for the recorder's start-up.
    EXPECT_GE(r.value(QLatin1String("records")).toInt(), 50);
}

// The run as a bench sees it, and its replay: 500 mA at 3.350 V for 3 s, then 5 mV less a frame
// at ten frames a second, with 5 s of silence in the middle. The result's charge is the current
// over the time the meter was there, the first record's 3.350 V is its maximum, it counts the JSON
// lines printed, its gap is the events' silence to the millisecond, and the history viewer's
// summary of the day gives the result file byte for byte.
TEST(RunProcess, TheResultIsExactAndAReplayOfTheDayGivesItBack) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    // The voltage depends on this count and not on the clock, so it stands still while the stream
    // is stopped and carries on from the same value afterwards.
    std::atomic<int> frames{0};
    const auto next = [&] {
        const int k = frames++;
        // Frame 60 carries 3.35 - 0.005 * 30 = 3.20 V, and frame 101 carries 2.995 V, the first
        // clearly below the cut-off.
        return sim::buildFrame({k < 30 ? 3.35 : 3.35 - 0.005 * (k - 30), 500, 25});
    };
    meter.stream(next, std::chrono::milliseconds(100));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    const QString result = dir.filePath(QStringLiteral("R.json"));
    QProcess recorder;
    recorder.start(kRecorder, {QStringLiteral("--port"), meter.slavePath(),
                               QStringLiteral("--interval"), QStringLiteral("0.5"),
                               QStringLiteral("--stop-if"), QStringLiteral("voltage<3.0"),
                               QStringLiteral("--result"), result, QStringLiteral("--folder"), logs,
                               QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_TRUE(recorder.waitForStarted());
    // By frame 60 the flat stretch is over and the fall is at about 3.20 V, so the silence lands
    // well inside the run, with about 4 s of frames still to come before the stop.
    QUVO_WAIT_TRUE(frames.load() >= 60, 20000);
    meter.stopStreaming();
    QTest::qWait(5000);
    // The same callback is passed again, so the frame count and with it the voltage continue where
    // they stopped.
    meter.stream(next, std::chrono::milliseconds(100));
    ASSERT_TRUE(recorder.waitForFinished(60000));
    const QByteArray err = recorder.readAllStandardError();
    ASSERT_EQ(recorder.exitCode(), 0) << err.toStdString();
    const QByteArray out = recorder.readAllStandardOutput();

    const QJsonObject r = readJson(result);
    const double duration = r.value(QLatin1String("duration_s")).toDouble();
    const QJsonArray gaps = r.value(QLatin1String("gaps")).toArray();
    ASSERT_EQ(gaps.size(), 1) << err.toStdString();
    const QJsonObject gap = gaps[0].toObject();
    const double away = gap.value(QLatin1String("length_s")).toDouble();
    EXPECT_NEAR(away, 3, 0.5);  // the silence, less the 2 s a frame stays fresh
    // Charge must not build up during the gap. With a run of about 15 s and 3 s away, 500 mA over
    // 12 s is 1.67 mAh, and 0.3 % of that is 0.005 mAh; counting the gap as well would give 2.08
    // mAh and fail.
    EXPECT_NEAR(r.value(QLatin1String("charge_mAh")).toDouble(), 500 * (duration - away) / 3600,
                0.003 * 500 * (duration - away) / 3600);
    EXPECT_DOUBLE_EQ(
        r.value(QLatin1String("voltage_V")).toObject().value(QLatin1String("max")).toDouble(),
        3.35);
    EXPECT_EQ(r.value(QLatin1String("records")).toInt(), out.count('\n'));

    // The gap is the events' silence.
    const QStringList days = QDir(logs).entryList({QStringLiteral("QUVO*.csv")}, QDir::Files);
    ASSERT_EQ(days.size(), 1);
    const QString day = QDir(logs).filePath(days[0]);
    // Dropping the four characters of ".csv" gives the stem that the day's log shares with its
    // event file.
    QFile events(QDir(logs).filePath(days[0].chopped(4) + QStringLiteral(".events")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    QDateTime silent;
    QDateTime speaking;
    // The piece after the last newline is empty and parses to an empty object, which matches
    // neither event name. Should an event occur twice, the later time is kept.
    for (const QByteArray& line : events.readAll().split('\n')) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        const QDateTime at =
            QDateTime::fromString(e.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
        if (e.value(QLatin1String("event")).toString() == QLatin1String("meter-silent")) {
            silent = at;
        } else if (e.value(QLatin1String("event")).toString() == QLatin1String("meter-speaking")) {
            speaking = at;
        }
    }
    const QDateTime gapStart =
        QDateTime::fromString(gap.value(QLatin1String("start")).toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(silent.isValid() && speaking.isValid() && gapStart.isValid());
    EXPECT_LE(std::abs(gapStart.msecsTo(silent)), 50);
    EXPECT_LE(std::abs(static_cast<double>(silent.msecsTo(speaking)) - away * 1000), 50);

    QProcess summary;
    summary.start(QStringLiteral(QUVO_HISTORY_PATH),
                  {QStringLiteral("--summary"), QStringLiteral("--run"), result, day});
    ASSERT_TRUE(summary.waitForFinished(30000));
    EXPECT_EQ(summary.exitCode(), 0) << summary.readAllStandardError().toStdString();
    QFile written(result);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Comparing the raw bytes also covers key order, number formatting and the final newline,
    // which a comparison of parsed JSON would let through.
    EXPECT_EQ(summary.readAllStandardOutput().toStdString(), written.readAll().toStdString());

    // The viewer's export has every record printed as present, at its own millisecond: those of
    // the second the run stopped in and of the meter's return too.
    const QString csv = dir.filePath(QStringLiteral("day.csv"));
    QProcess exported;
    exported.start(QStringLiteral(QUVO_HISTORY_PATH), {QStringLiteral("--export-csv"), csv, day});
    ASSERT_TRUE(exported.waitForFinished(30000));
    ASSERT_EQ(exported.exitCode(), 0) << exported.readAllStandardError().toStdString();
    QFile rowsFile(csv);
    ASSERT_TRUE(rowsFile.open(QIODevice::ReadOnly));
    QList<QByteArray> rows = rowsFile.readAll().split('\n');
    const QList<QByteArray> header = rows.takeFirst().split(',');
    ASSERT_EQ(header.mid(header.size() - 2), (QList<QByteArray>{"utc_ms", "meter_at_ms"}));
    std::map<qint64, QByteArray> exportedAt;  // each row's instant, its meter column
    const auto meterAt = header.indexOf("meter");
    for (const QByteArray& row : rows) {
        // A plain split on commas is enough for the columns needed here. Rows whose field count
        // differs from the header's are left out, among them the empty piece after the last
        // newline.
        const QList<QByteArray> fields = row.split(',');
        if (fields.size() == header.size()) {
            exportedAt[fields[fields.size() - 2].toLongLong()] =
                meterAt >= 0 ? fields[meterAt] : fields.last();
        }
    }
    int present = 0;
    // Each printed record is looked up by its exact millisecond, so a row exported with a rounded
    // time counts as missing. Records whose meter state is not "present", such as those in the
    // silence, are skipped, and so is the empty last piece.
    for (const QByteArray& line : out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QLatin1String("meter")).toString() != QLatin1String("present")) {
            continue;
        }
        ++present;
        const qint64 at =
            QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs)
                .toMSecsSinceEpoch();
        const auto found = exportedAt.find(at);
        ASSERT_NE(found, exportedAt.end()) << line.toStdString();
        EXPECT_EQ(found->second, QByteArray("present")) << line.toStdString();
    }
    // Without this the loop above would pass on output holding no present records at all. About 12
    // s with the meter there, at 0.5 s a record, gives some 24.
    EXPECT_GT(present, 20);
}

TEST(RunProcess, ARunAKillCutShortIsFinishedAtTheNextStartFromItsRecords) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    // A constant 5 V and 100 mA keep the stop condition voltage<1 from being met and make the
    // warning condition voltage>4 true from the first reading.
    meter.stream(sim::buildFrame({5, 100, 25}));
    const QStringList arguments{QStringLiteral("--port"),     meter.slavePath(),
                                QStringLiteral("--interval"), QStringLiteral("0.5"),
                                QStringLiteral("--folder"),   dir.path()};
    QProcess killed;
    killed.start(kRecorder,
                 arguments + QStringList{QStringLiteral("--name"), QStringLiteral("A"),
                                         QStringLiteral("--stop-if"), QStringLiteral("voltage<1"),
                                         QStringLiteral("--warn-if"), QStringLiteral("voltage>4")});
    ASSERT_TRUE(killed.waitForStarted());
    QTest::qWait(4000);
    // On Unix this is SIGKILL, which a process cannot catch, so the recorder has no chance to
    // write its result. The check below that no result file exists confirms it before the second
    // start.
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));
    ASSERT_TRUE(QDir(dir.path()).entryList({QStringLiteral("QUVO-run-*.json")}).isEmpty());

    QProcess next;
    // It uses the same folder, where the killed run left its records, but passes no name or
    // conditions. The name "A" and the warning found in the result below must therefore come from
    // what the first run stored.
    next.start(kRecorder,
               arguments + QStringList{QStringLiteral("--duration"), QStringLiteral("1")});
    ASSERT_TRUE(next.waitForFinished(10000));
    const QByteArray err = next.readAllStandardError();
    EXPECT_EQ(next.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("finished the test run a crash cut short")) << err.toStdString();
    const QStringList results = QDir(dir.path()).entryList({QStringLiteral("QUVO-run-*.json")});
    // One file and no more: the short second run, given only a duration, is expected to leave no
    // result of its own beside the recovered one.
    ASSERT_EQ(results.size(), 1);
    const QJsonObject r = readJson(QDir(dir.path()).filePath(results[0]));
    EXPECT_EQ(r.value(QLatin1String("stop_reason")).toString(),
              QStringLiteral("program ended unexpectedly"));
    EXPECT_EQ(r.value(QLatin1String("name")).toString(), QStringLiteral("A"));
    EXPECT_GE(r.value(QLatin1String("records")).toInt(), 3);
    EXPECT_GT(r.value(QLatin1String("duration_s")).toDouble(), 1);
    EXPECT_DOUBLE_EQ(
        r.value(QLatin1String("voltage_V")).toObject().value(QLatin1String("mean")).toDouble(), 5);
    // The allowance is absolute because the charge is so small: about 3.5 s at 100 mA is 0.097
    // mAh. 0.04 mAh corresponds to 1.44 s of current.
    EXPECT_NEAR(r.value(QLatin1String("charge_mAh")).toDouble(),
                100 * r.value(QLatin1String("duration_s")).toDouble() / 3600, 0.04);
    // Its warning, from the events, as the run would have listed it.
    const QJsonArray warnings = r.value(QLatin1String("warnings")).toArray();
    // The voltage is above 4 V in every reading, yet the warning is listed once, not once per
    // record.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toObject().value(QLatin1String("condition")).toString(),
              QStringLiteral("voltage>4"));
    EXPECT_DOUBLE_EQ(warnings[0].toObject().value(QLatin1String("reading")).toDouble(), 5);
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
    // The script writes its first argument, its argument count and QT_NO_GLIB, separated by bars.
    // The form ${QT_NO_GLIB-unset} gives "unset" only when the variable does not exist; a variable
    // set to nothing would print as empty and be told apart.
    test::writeFile(script,
                    "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$#\" \"${QT_NO_GLIB-unset}\" > '" +
                        seen.toStdString() + "'\nexit 3\n");
    // The owner's execute bit is needed because the script is started directly, through its #!
    // line.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString result = dir.filePath(QStringLiteral("cell 'A'.json"));

    QProcess recorder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that the test does not depend on the caller's environment: if the script sees the
    // variable, the recorder passed it on.
    environment.remove(QStringLiteral("QT_NO_GLIB"));
    recorder.setProcessEnvironment(environment);
    recorder.start(kRecorder,
                   {QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                    QStringLiteral("0.2"), QStringLiteral("--no-file"), QStringLiteral("--folder"),
                    dir.path(), QStringLiteral("--stop-if"), QStringLiteral("voltage<1"),
                    QStringLiteral("--result"), result, QStringLiteral("--on-stop"), script});
    ASSERT_TRUE(recorder.waitForStarted());
    QByteArray printed;
    // Reading drains the process's buffer, so the pieces are added up across polls and the lines
    // counted over the whole. Waiting for four records makes the signal arrive during recording
    // and not during start-up.
    QUVO_WAIT_TRUE((printed += recorder.readAllStandardOutput()).count('\n') >= 4, 10000);
    ::kill(static_cast<pid_t>(recorder.processId()), SIGINT);
    ASSERT_TRUE(recorder.waitForFinished(10000));
    const QByteArray err = recorder.readAllStandardError();
    // The script's own status of 3 is reported on stderr but does not become the recorder's exit
    // code.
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
    // Stays -1 if the recorder did not start, printed too little or did not end in time, so a
    // caller's comparison with 0 or 1 fails.
    int exitCode = -1;
    QByteArray err;
    // Milliseconds from the signal to the end of the process; -1 if no end was seen.
    qint64 stopMs = -1;
};

// Adds the port and a 0.2 s interval to the given arguments, waits for four printed records, runs
// the meanwhile callback and then sends the signal. The callback can thus change the surroundings
// of a run that is already recording. On failure it returns the defaults it has so far.
Terminated terminateRun(const QStringList& arguments, const std::function<void()>& meanwhile) {
    e2e::MeterLine meter;
    // EXPECT and not ASSERT, because googletest's fatal assertions return without a value and
    // cannot be used in a function that returns one.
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
    // Started after the callback, so the callback's own time does not count towards the stop.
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

// The folder exists when the recorder starts, so the path is accepted then; it is removed once
// records are coming. The failure therefore appears at the stop, with exit code 1 in place of the
// 2 given for a path refused at the start.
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
    EXPECT_TRUE(ended.err.contains("results is not there")) << ended.err.toStdString();
}

TEST(RunProcess, ASlowOnStopProgramNeverHoldsUpTheStopAndRunsOnAfterIt) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("slow.sh"));
    const QString done = dir.filePath(QStringLiteral("done"));
    // The script sleeps for 3 s and then creates an empty file, whose presence shows that it ran
    // to its end.
    test::writeFile(script, "#!/bin/sh\nsleep 3\n: > '" + done.toStdString() + "'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const Terminated ended =
        terminateRun({QStringLiteral("--folder"), dir.path(), QStringLiteral("--stop-if"),
                      QStringLiteral("voltage<1"), QStringLiteral("--on-stop"), script},
                     [] {});
    EXPECT_EQ(ended.exitCode, 0) << ended.err.toStdString();
    // Needed beside the upper limit: a recorder that never ended leaves -1, which would pass as
    // less than 1500.
    EXPECT_GE(ended.stopMs, 0);
    // Half of the script's 3 s sleep, so a recorder that waited for the script would fail here.
    EXPECT_LT(ended.stopMs, 1500) << ended.err.toStdString();
    EXPECT_TRUE(ended.err.contains("still runs; left to run on its own"))
        << ended.err.toStdString();
    // Shows that the script was still unfinished when the recorder had gone. Without it, the file
    // appearing later would not prove that the script outlived its parent.
    EXPECT_FALSE(QFile::exists(done));
    QUVO_WAIT_TRUE(QFile::exists(done), 8000);  // not killed with the recorder
}

// The port path cannot exist, since /dev/null is not a folder, so no meter is needed. The refusal
// must name the result option and leave the folder empty: neither the missing subfolder nor a log
// may be created.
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

// Checks the same warning in three places: once on stderr, once in the event log and once in the
// result file.
TEST(RunProcess, AWarningIsAnEventBeforeTheStopAndTheRunGoesOnPastIt) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    // 3.3 V falling by 50 mV a second: 3.2 V is crossed after 2 s, 3.0 V after 6 s.
    using Steady = std::chrono::steady_clock;
    const Steady::time_point begun = Steady::now();
    meter.stream(
        [&] {
            const double seconds = std::chrono::duration<double>(Steady::now() - begun).count();
            return sim::buildFrame({3.3 - 0.05 * seconds, 500, 25});
        },
        std::chrono::milliseconds(100));
    const QString result = dir.filePath(QStringLiteral("R.json"));
    QProcess recorder;
    recorder.start(kRecorder,
                   {QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                    QStringLiteral("0.5"), QStringLiteral("--folder"), dir.path(),
                    QStringLiteral("--name"), QStringLiteral("cell 7"), QStringLiteral("--warn-if"),
                    QStringLiteral("voltage<3.2"), QStringLiteral("--stop-if"),
                    QStringLiteral("voltage<3.0"), QStringLiteral("--result"), result});
    ASSERT_TRUE(recorder.waitForFinished(30000));
    const QByteArray err = recorder.readAllStandardError();
    EXPECT_EQ(recorder.exitCode(), 0) << err.toStdString();
    // The voltage stays below 3.2 V for about 4 s more, some eight records at 0.5 s, so a count of
    // one shows that the message is not repeated while the condition holds.
    EXPECT_EQ(err.count("warning: voltage<3.2 at "), 1) << err.toStdString();

    const QStringList found = QDir(dir.path()).entryList({QStringLiteral("QUVO*.events")});
    ASSERT_EQ(found.size(), 1);
    QFile events(QDir(dir.path()).filePath(found[0]));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    QStringList names;
    QJsonObject warning;
    QJsonObject stop;
    for (const QByteArray& line : events.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        const QString name = o.value(QLatin1String("event")).toString();
        names << name;
        if (name == QLatin1String("warning")) {
            warning = o;
        } else if (name == QLatin1String("run-stop")) {
            stop = o;
        }
    }
    ASSERT_EQ(names.count(QStringLiteral("warning")), 1) << names.join(u' ').toStdString();
    // indexOf gives -1 for a name that is absent. The warning is known to be there, so a missing
    // run-stop event fails this check too.
    EXPECT_LT(names.indexOf(QStringLiteral("warning")), names.indexOf(QStringLiteral("run-stop")));
    EXPECT_EQ(warning.value(QLatin1String("condition")).toString(), QStringLiteral("voltage<3.2"));
    EXPECT_LT(warning.value(QLatin1String("reading")).toDouble(), 3.2);
    // At 50 mV a second, 3.1 V is 2 s past the threshold, so the reading reported must come from
    // soon after the crossing.
    EXPECT_GT(warning.value(QLatin1String("reading")).toDouble(), 3.1);
    EXPECT_EQ(warning.value(QLatin1String("unit")).toString(), QStringLiteral("V"));

    // It went on: the stop came seconds after the warning.
    const QDateTime warnedAt =
        QDateTime::fromString(warning.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    const QDateTime stoppedAt =
        QDateTime::fromString(stop.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(warnedAt.isValid() && stoppedAt.isValid());
    // The two thresholds are 0.2 V apart, which takes 4 s at this rate; 2.5 s leaves room for the
    // recording interval and delays.
    EXPECT_GT(warnedAt.msecsTo(stoppedAt), 2500);
    const QJsonObject r = readJson(result);
    EXPECT_EQ(r.value(QLatin1String("stop_reason")).toString(), QStringLiteral("voltage<3.0"));
    const QJsonArray given = r.value(QLatin1String("warnings")).toArray();
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given[0].toObject().value(QLatin1String("condition")).toString(),
              QStringLiteral("voltage<3.2"));
    // The result file and the event log must give the same instant for the warning, so their
    // entries can be matched by time.
    EXPECT_EQ(QDateTime::fromString(given[0].toObject().value(QLatin1String("time")).toString(),
                                    Qt::ISODateWithMs),
              warnedAt);
}

// The message must quote both the option with its text and the part that was not understood, so
// that a user who gave several conditions can find the wrong one.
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
