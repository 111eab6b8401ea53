// The built quvo-record as a process, as a bench user runs it: no display, the meter a
// pseudo-terminal behind a link, stdout and stderr read back, stopped by signal or by itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "frame_builder.hpp"
#include "log/daily_log.hpp"
#include "meter_line.hpp"
#include "state/clock.hpp"
#include "support/pty.hpp"
#include "support/test_support.hpp"
#include "support/wait.hpp"
#include "text/gbk.hpp"

namespace quvo::record {
namespace {

const QString kRecorder = QStringLiteral(QUVO_RECORD_PATH);

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished runToEnd(const QStringList& arguments, const QString& program = kRecorder) {
    QProcess process;
    process.start(program, arguments);
    Finished run;
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Lines of the day's file without their line ends: the header first, then newest first.
QList<QByteArray> fileLines(const QString& path) {
    QList<QByteArray> lines = QByteArray::fromStdString(test::readFile(path)).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

QByteArray csvHeader() {
    return fromGbk(dailylog::kHeader).toUtf8() + '\n';
}

QString todaysFile(const QString& folder) {
    return QDir(folder).filePath(dailylog::fileName(SystemClock().now()));
}

// The recorder as its own process with stdout on `outFd` (a pipe the test may never read) and
// stderr into a file; QProcess would read stdout for it.
class Spawned {
  public:
    Spawned(const QStringList& arguments, int outFd, const QString& errPath) {
        std::vector<std::string> words{kRecorder.toStdString()};
        for (const QString& argument : arguments) {
            words.push_back(argument.toStdString());
        }
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        const std::string err = errPath.toStdString();
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit code once it has ended by itself within `within`; -1 when it has not.
    int waitForExit(int within) {
        int status = 0;
        const bool ended =
            QTest::qWaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, within);
        if (!ended) {
            return -1;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

// Records of the day's file (the header left out) whose fields hold these readouts.
struct FileRecord {
    double volts = 0;
    double power = 0;
};
QList<FileRecord> fileRecords(const QString& path) {
    QList<FileRecord> records;
    for (const QByteArray& line : fileLines(path).mid(1)) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 6) {
            records.append({fields[1].toDouble(), fields[5].toDouble()});
        }
    }
    return records;
}

TEST(RecordProcess, LinksNeitherQtGuiNorQtWidgets) {
    const Finished ldd = runToEnd({kRecorder}, QStringLiteral("ldd"));
    ASSERT_EQ(ldd.exitCode, 0);
    EXPECT_TRUE(ldd.out.contains("libQt6Core.so"));
    EXPECT_TRUE(ldd.out.contains("libQt6SerialPort.so"));
    EXPECT_FALSE(ldd.out.contains("libQt6Gui.so")) << ldd.out.toStdString();
    EXPECT_FALSE(ldd.out.contains("libQt6Widgets.so"));
}

TEST(RecordProcess, HelpExitsZeroABadOptionExitsTwoWithOneLineNamingIt) {
    const Finished help = runToEnd({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--interval"));
    EXPECT_TRUE(help.err.isEmpty());

    struct Row {
        QStringList arguments;
        const char* named;
    };
    const Row rows[] = {
        {{QStringLiteral("--frobnicate")}, "frobnicate"},
        {{QStringLiteral("--interval"), QStringLiteral("fast")}, "--interval"},
        {{QStringLiteral("--port"), QStringLiteral("--no-file")}, "--port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.named);
        const Finished bad = runToEnd(row.arguments);
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(bad.out.isEmpty());
        EXPECT_EQ(bad.err.count('\n'), 1);
        EXPECT_TRUE(bad.err.endsWith('\n'));
        EXPECT_TRUE(bad.err.contains(row.named)) << bad.err.toStdString();
    }

    const Finished unwritable = runToEnd(
        {QStringLiteral("--port=/dev/null/none"), QStringLiteral("--folder=/proc/quvo-logs")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.contains("/proc/quvo-logs"));
}

// What a script can rely on: a device that can never be the meter's ends the start with 1 at
// once; one that is not there is waited for, and a --duration that saw no meter ends with 1.
TEST(RecordProcess, ExitCodesSayWhetherTheMeterWasThere) {
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    test::writeFile(plain, "x");
    e2e::MeterLine silent;
    ASSERT_TRUE(silent.ok());
    struct Row {
        QStringList arguments;
        const char* said;
        qint64 withinMs;
    };
    const Row rows[] = {
        {{QStringLiteral("--port"), QStringLiteral("/dev/nonexistent"),
          QStringLiteral("--duration"), QStringLiteral("3")},
         "no meter seen on /dev/nonexistent in 3 s: /dev/nonexistent not found",
         6000},
        {{QStringLiteral("--port"), silent.slavePath(), QStringLiteral("--duration"),
          QStringLiteral("1")},
         "no frame came",
         4000},
        {{QStringLiteral("--port"), QStringLiteral("/dev/null")}, "is not a serial device", 2000},
        {{QStringLiteral("--port"), plain}, "is not a serial device", 2000},
        {{QStringLiteral("--port"), dir.path()}, "is not a serial device", 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        QElapsedTimer running;
        running.start();
        const Finished run = runToEnd(row.arguments + QStringList{QStringLiteral("--no-file")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_LT(running.elapsed(), row.withinMs);
        EXPECT_TRUE(run.err.contains(row.said)) << run.err.toStdString();
    }

    // A device the user may not open: exit 1 at once, with what to do about it.
    const passwd* nobody = ::getpwnam("nobody");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || nobody == nullptr || nobody->pw_uid == 0 || setpriv.isEmpty()) {
        GTEST_SKIP() << "no unprivileged user \"nobody\" to run it as, or no root (or setpriv) "
                        "to become it";
    }
    // A copy that user reaches, wherever the build lies.
    const QString program = dir.filePath(QStringLiteral("quvo-record"));
    ASSERT_TRUE(QFile::copy(kRecorder, program));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    const Finished denied = runToEnd(
        {QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
         QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
         program, QStringLiteral("--port"), silent.slavePath(), QStringLiteral("--no-file")},
        setpriv);
    EXPECT_EQ(denied.exitCode, 1);
    EXPECT_TRUE(denied.err.contains("permission denied")) << denied.err.toStdString();
}

// The check a bench user would make: JSON records every 0.2 s for 10 s, the meter pulled and
// plugged back in the middle, then SIGTERM.
TEST(RecordProcess, RecordsJsonThroughAPullAndAReturnAndEndsOnSigterm) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("meter"));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    auto meter = std::make_unique<e2e::MeterLine>();
    ASSERT_TRUE(meter->ok());
    ASSERT_TRUE(QFile::link(meter->slavePath(), link));
    meter->stream(sim::buildFrame({5, 100, 25}));

    QProcess recorder;
    recorder.start(kRecorder, {QStringLiteral("--port"), link, QStringLiteral("--interval"),
                               QStringLiteral("0.2"), QStringLiteral("--format"),
                               QStringLiteral("json"), QStringLiteral("--folder"), logs});
    ASSERT_TRUE(recorder.waitForStarted());
    QByteArray out;
    QByteArray err;
    // Waits until `what` holds `needle` and, from there on, `lines` more lines of stdout.
    const auto waitFor = [&](const char* needle, const QByteArray& in, int lines) {
        qsizetype from = -1;
        return QTest::qWaitFor(
            [&] {
                out += recorder.readAllStandardOutput();
                err += recorder.readAllStandardError();
                if (from < 0 && in.contains(needle)) {
                    from = out.count('\n');
                }
                return from >= 0 && out.count('\n') >= from + lines;
            },
            10000);
    };

    ASSERT_TRUE(waitFor("\"voltage_V\":5.0000", out, 10)) << err.toStdString();
    meter->closeFarSide();  // pulled
    QFile::remove(link);
    ASSERT_TRUE(waitFor("lost the meter", err, 5)) << err.toStdString();
    meter = std::make_unique<e2e::MeterLine>();  // plugged back in, behind the same link
    ASSERT_TRUE(QFile::link(meter->slavePath(), link));
    meter->stream(sim::buildFrame({12.5, 100, 25}));
    ASSERT_TRUE(waitFor("the meter is back", err, 0)) << err.toStdString();
    ASSERT_TRUE(waitFor("\"voltage_V\":12.500", out, 5)) << out.toStdString();

    QElapsedTimer stopping;
    stopping.start();
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(5000));
    EXPECT_LT(stopping.elapsed(), 2000);
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);

    err += recorder.readAllStandardError();
    EXPECT_FALSE(err.contains('\r'));  // no status line: stderr is no terminal

    QList<QByteArray> printed = (out + recorder.readAllStandardOutput()).split('\n');
    ASSERT_TRUE(printed.last().isEmpty());  // every line ended
    printed.removeLast();
    EXPECT_GE(printed.size(), 10 + 5 + 5);
    QList<double> volts;
    for (const QByteArray& line : printed) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(doc.isObject());
        volts.append(doc.object().value(QStringLiteral("voltage_V")).toDouble());
    }
    EXPECT_EQ(volts.first(), 5.0);
    EXPECT_EQ(volts.last(), 12.5);
    EXPECT_TRUE(volts.contains(0.0));  // the readouts while the meter was away

    // The day's file: its header, then the same records, newest first, 17 fields each.
    const QList<QByteArray> lines = fileLines(todaysFile(logs));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QByteArray::fromStdString(std::string(dailylog::kHeader)));
    ASSERT_EQ(lines.size() - 1, printed.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].count(',') + 1, 17) << lines[i].toStdString();
    }
    EXPECT_TRUE(lines[1].contains(",12.500,V,"));
    EXPECT_TRUE(lines.last().contains(",5.0000,V,"));
}

// At a constant 12.5 V and 100 mA (1250 mW), record k holds k intervals of it, every second up
// to the record: 0.34722 mWh and 0.027778 mAh a second.
TEST(RecordProcess, RecordKHoldsTheEnergyAndChargeOfKIntervals) {
    struct Case {
        QString interval;
        int seconds;
        QString duration;
        qsizetype records;  // at least, within the duration
        std::unique_ptr<e2e::MeterLine> meter;
        std::unique_ptr<QProcess> recorder;
    };
    Case cases[] = {{QStringLiteral("1"), 1, QStringLiteral("6.5"), 5, {}, {}},
                    {QStringLiteral("5"), 5, QStringLiteral("16.5"), 3, {}, {}}};
    QTemporaryDir dir;
    for (Case& run : cases) {  // side by side, each with a meter and a folder of its own
        run.meter = std::make_unique<e2e::MeterLine>();
        ASSERT_TRUE(run.meter->ok());
        run.meter->stream(sim::buildFrame({12.5, 100, 25}));
        ASSERT_TRUE(QDir(dir.path()).mkpath(run.interval));
        run.recorder = std::make_unique<QProcess>();
        run.recorder->start(
            kRecorder,
            {QStringLiteral("--port"), run.meter->slavePath(), QStringLiteral("--interval"),
             run.interval, QStringLiteral("--duration"), run.duration, QStringLiteral("--format"),
             QStringLiteral("json"), QStringLiteral("--no-file"), QStringLiteral("--folder"),
             dir.filePath(run.interval)});
        ASSERT_TRUE(run.recorder->waitForStarted());
    }

    for (Case& run : cases) {
        SCOPED_TRACE(run.interval.toStdString());
        ASSERT_TRUE(run.recorder->waitForFinished(30000));
        EXPECT_EQ(run.recorder->exitCode(), 0)
            << run.recorder->readAllStandardError().toStdString();
        QList<QByteArray> printed = run.recorder->readAllStandardOutput().split('\n');
        printed.removeLast();
        ASSERT_GE(printed.size(), run.records);
        for (qsizetype k = 0; k < printed.size(); ++k) {
            SCOPED_TRACE(printed[k].toStdString());
            const QJsonObject record = QJsonDocument::fromJson(printed[k]).object();
            EXPECT_EQ(record.value(QStringLiteral("voltage_V")).toDouble(), 12.5);
            const double seconds = static_cast<double>(k * run.seconds);
            EXPECT_NEAR(record.value(QStringLiteral("energy_mWh")).toDouble(),
                        seconds * 1250 / 3600, 0.1);
            EXPECT_NEAR(record.value(QStringLiteral("charge_mAh")).toDouble(), seconds * 100 / 3600,
                        0.01);
        }
    }
}

TEST(RecordProcess, TakesItsDefaultsFromTheWindowsSettingsAndStopsAfterItsDuration) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("quvo-record"));
    ASSERT_TRUE(QFile::copy(kRecorder, program));
    const QString link = dir.filePath(QStringLiteral("meter"));
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    ASSERT_TRUE(QFile::link(meter.slavePath(), link));
    meter.stream(sim::buildFrame({5, 100, 25}));
    const std::string ini =
        "[QUVO]\r\nPort=2\r\nBaud=2400\r\nParity=Even\r\nSeconds=0.25\r\n"
        "Graph=1\r\nNote=rig A\r\n[Ports]\r\nCOM2=" +
        link.toStdString() + "\r\n";
    const QString settings = dir.filePath(QStringLiteral("quvo-meter.ini"));
    test::writeFile(settings, ini);

    QElapsedTimer running;
    running.start();
    const Finished run = runToEnd({QStringLiteral("--duration"), QStringLiteral("1.5")}, program);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_LT(running.elapsed(), 3000);

    EXPECT_EQ(test::readFile(settings), ini);
    QList<QByteArray> printed = run.out.split('\n');
    printed.removeLast();
    ASSERT_GE(printed.size(), 3);  // the header and at least two records at 0.25 s
    EXPECT_EQ(printed[0] + '\n', csvHeader());
    EXPECT_TRUE(printed.last().endsWith(",rig A,2")) << printed.last().toStdString();
    // Beside the executable, as the window writes it.
    const QList<QByteArray> lines = fileLines(todaysFile(dir.path()));
    ASSERT_EQ(lines.size(), printed.size());
    EXPECT_EQ(fromGbk(lines[1].toStdString()).toUtf8(), printed.last());
}

TEST(RecordProcess, ASecondWriterOfTheSameDaysFileSaysSoAndExitsOne) {
    QTemporaryDir dir;
    e2e::MeterLine first;
    e2e::MeterLine second;
    first.stream(sim::buildFrame({5, 100, 25}));
    second.stream(sim::buildFrame({6, 100, 25}));
    const auto arguments = [&](const QString& device) {
        return QStringList{QStringLiteral("--port"),     device,
                           QStringLiteral("--interval"), QStringLiteral("0.1"),
                           QStringLiteral("--folder"),   dir.path()};
    };
    QProcess holder;
    holder.start(kRecorder, arguments(first.slavePath()));
    ASSERT_TRUE(holder.waitForStarted());
    QUVO_WAIT_TRUE(fileLines(todaysFile(dir.path())).size() >= 2, 5000);
    const Finished intruder = runToEnd(arguments(second.slavePath()));
    EXPECT_EQ(intruder.exitCode, 1);
    EXPECT_FALSE(intruder.err.isEmpty());
    holder.terminate();
    ASSERT_TRUE(holder.waitForFinished(3000));
    EXPECT_EQ(holder.exitCode(), 0);
    // A tick before the first frame records the readouts' zeros, so only the second meter's
    // voltage tells its records apart.
    int fromFirst = 0;
    for (const QByteArray& line : fileLines(todaysFile(dir.path())).mid(1)) {
        EXPECT_FALSE(line.contains(",6.0000,V,")) << line.toStdString();
        fromFirst += line.contains(",5.0000,V,") ? 1 : 0;
    }
    EXPECT_GE(fromFirst, 1);
}

// A reader that never reads (a paused pager, a stuck consumer) on a pipe of 4 KiB: recording goes
// on at every interval, stderr says so once, and SIGTERM still ends it at once.
TEST(RecordProcess, AStdoutThatIsNeverReadHoldsUpNeitherTheRecordsNorTheStop) {
    QTemporaryDir dir;
    const QString logs = dir.filePath(QStringLiteral("logs"));
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
    const QString errPath = dir.filePath(QStringLiteral("err"));
    Spawned recorder({QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                      QStringLiteral("0.1"), QStringLiteral("--folder"), logs},
                     ends[1], errPath);
    ::close(ends[1]);
    ASSERT_TRUE(recorder.ok());

    QUVO_WAIT_TRUE(fileRecords(todaysFile(logs)).size() >= 1, 5000);
    QElapsedTimer recording;
    recording.start();
    const qsizetype before = fileRecords(todaysFile(logs)).size();
    // The pipe and the writer's queue full: said; then the records go on many intervals more.
    const auto err = [&] { return QByteArray::fromStdString(test::readFile(errPath)); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return err().contains("stdout is not being read"); }, 20000))
        << err().toStdString();
    const qsizetype whenStuck = fileRecords(todaysFile(logs)).size();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fileRecords(todaysFile(logs)).size() >= whenStuck + 40; }, 20000));
    QElapsedTimer stopping;
    stopping.start();
    recorder.signal(SIGTERM);
    EXPECT_EQ(recorder.waitForExit(5000), 0);
    EXPECT_LT(stopping.elapsed(), 2000);
    const qint64 intervals = recording.elapsed() / 100;
    ::close(ends[0]);

    const qsizetype records = fileRecords(todaysFile(logs)).size() - before;
    EXPECT_GE(records, intervals * 9 / 10) << intervals << " intervals";
    EXPECT_EQ(err().count("stdout is not being read"), 1) << err().toStdString();
    EXPECT_TRUE(err().contains("lines dropped")) << err().toStdString();
}

// A reader that goes away (`| head`) ends the recording as a signal does: exit 0.
TEST(RecordProcess, AStdoutClosedByItsReaderEndsItWithZero) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    Spawned recorder({QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                      QStringLiteral("0.1"), QStringLiteral("--no-file")},
                     ends[1], dir.filePath(QStringLiteral("err")));
    ::close(ends[1]);
    ASSERT_TRUE(recorder.ok());
    EXPECT_EQ(recorder.waitForExit(10000), 0);
}

// Each line reaches a reader at its record, not when the program ends.
TEST(RecordProcess, AReaderGetsEachLineAtItsRecord) {
    QTemporaryDir dir;
    e2e::MeterLine meter;
    ASSERT_TRUE(meter.ok());
    meter.stream(sim::buildFrame({5, 100, 25}));
    QProcess recorder;
    recorder.start(kRecorder,
                   {QStringLiteral("--port"), meter.slavePath(), QStringLiteral("--interval"),
                    QStringLiteral("0.5"), QStringLiteral("--no-file")});
    ASSERT_TRUE(recorder.waitForStarted());
    // The header, then each record by itself: the reader sees the count of lines go 1, 2, 3, 4.
    QByteArray got;
    std::vector<qsizetype> seen;
    const auto linesSoFar = [&] {
        got += recorder.readAllStandardOutput();
        if (seen.empty() || seen.back() != got.count('\n')) {
            seen.push_back(got.count('\n'));
        }
        return got.count('\n');
    };
    QUVO_WAIT_TRUE(linesSoFar() >= 4, 10000);
    EXPECT_TRUE(got.endsWith('\n'));  // whole lines only
    for (const qsizetype lines : {1, 2, 3}) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), lines), seen.end()) << lines << " lines";
    }
    recorder.terminate();
    ASSERT_TRUE(recorder.waitForFinished(5000));
    EXPECT_EQ(recorder.exitCode(), 0);
}

// Random bytes at full speed, start bytes among them: frames of noise are dropped, so no record
// shows an absurd reading.
TEST(RecordProcess, GarbageOnTheLineWritesNoAbsurdRecord) {
    QTemporaryDir dir;
    test::Pty line;
    ASSERT_TRUE(line.ok());
    std::atomic<bool> stop = false;
    std::atomic<bool> writerDone = false;
    std::thread writer([&] {
        std::mt19937 random(19);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<std::uint8_t> chunk(1024);
        while (!stop) {
            for (std::uint8_t& b : chunk) {
                b = static_cast<std::uint8_t>(byte(random));
            }
            if (!line.write(chunk)) {
                break;
            }
        }
        writerDone = true;
    });
    QProcess recorder;
    recorder.start(kRecorder, {QStringLiteral("--port"), QString::fromStdString(line.slavePath()),
                               QStringLiteral("--interval"), QStringLiteral("0.1"),
                               QStringLiteral("--duration"), QStringLiteral("6"),
                               QStringLiteral("--folder"), dir.path()});
    ASSERT_TRUE(recorder.waitForFinished(15000));
    // The line no longer read: the test takes what the writer still has to give.
    stop = true;
    while (!writerDone) {
        std::uint8_t sink[4096];
        pollfd input{line.slaveFd(), POLLIN, 0};
        if (::poll(&input, 1, 10) > 0 && ::read(line.slaveFd(), sink, sizeof sink) < 0) {
            break;
        }
    }
    writer.join();
    // Ended by its duration, not by a crash (whether a short run of noise between two start
    // bytes counted as a frame decides between 0 and 1).
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit)
        << recorder.readAllStandardError().toStdString();

    const QList<FileRecord> records = fileRecords(todaysFile(dir.path()));
    EXPECT_GE(records.size(), 30);
    for (const FileRecord& record : records) {
        EXPECT_GE(record.power, 0);
        EXPECT_LE(std::abs(record.volts), 1000);
    }
}

}  // namespace
}  // namespace quvo::record
