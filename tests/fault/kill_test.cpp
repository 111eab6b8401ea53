// The program killed at random moments while it records every 50 ms into a day's file of a few
// megabytes and rewrites its settings file as often: after every kill the day's file is whole
// (header, complete records, newest first), every record it held before is still there byte for
// byte, and the settings file is whole too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "fault_support.hpp"
#include "files/private_profile.hpp"
#include "log/daily_log.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace quvo {
namespace {

using namespace std::chrono_literals;

constexpr int kPrefilledRecords = 27000;  // about 3 MB

// The recorder, started in `folder` with its output thrown away.
pid_t startRecorder(const QString& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = QUVO_FAULT_RECORDER;
    const std::string where = folder.toStdString();
    char* args[] = {const_cast<char*>(path.c_str()), const_cast<char*>(where.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The recorder's process, killed when the test leaves it early.
struct Recorder {
    pid_t pid = -1;
    ~Recorder() { killNow(); }
    void killNow() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Temporary copies that writes left beside `file`: its name, a point and something more.
int leftoversOf(const QString& file) {
    const QFileInfo info(file);
    const QString prefix = info.fileName() + QLatin1Char('.');
    int count = 0;
    for (const QString& name : info.absoluteDir().entryList(QDir::Files | QDir::Hidden)) {
        count += name.startsWith(prefix) && name.size() > prefix.size() ? 1 : 0;
    }
    return count;
}

// The settings file with the interval in one spelling, to compare whatever spelling a kill left.
std::string canonicalSettings(std::string bytes) {
    const std::string longForm = "Seconds=0.050\r\n";
    if (const std::size_t at = bytes.find(longForm); at != std::string::npos) {
        bytes.replace(at, longForm.size(), "Seconds=0.05\r\n");
    }
    return bytes;
}

TEST(KilledWhileRecording, TheDayFileAndTheSettingsFileStayWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int kills = fault::soak() ? 100 : 30;
    const unsigned seed = std::random_device{}();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 150);

    // Today's file, already long: records of the day's first second, older than any new one.
    const QString day = folder.filePath(dailylog::fileName(SystemClock().now()));
    const LocalTime morning = [] {
        LocalTime t = SystemClock().now();
        t.hour = t.minute = t.second = 0;
        return t;
    }();
    std::string content(dailylog::kHeader);
    const dailylog::Readings readings{"12.345", "-0.123", "1.5185", "-OVLD-", "0",
                                      "0",      "+25.3",  "QUVO_T", "1"};
    const Text record = dailylog::recordText(morning, readings);
    for (int i = 0; i < kPrefilledRecords; ++i) {
        content += record;
    }
    content += "\r\n";
    test::writeFile(day, content);
    const QString settingsFile = folder.filePath(QStringLiteral("quvo-meter.ini"));

    std::string settingsSeen;
    int interrupted = 0;
    int settingsLeftoversBefore = 0;
    std::size_t records = kPrefilledRecords;
    for (int kill = 0; kill < kills; ++kill) {
        Recorder recorder{startRecorder(folder.path())};
        ASSERT_GT(recorder.pid, 0) << "cannot start " << QUVO_FAULT_RECORDER;

        // Killed only once it writes: at least one record of its own has gone in.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (QFileInfo(day).size() == static_cast<qint64>(content.size())) {
            int status = 0;
            ASSERT_EQ(waitpid(recorder.pid, &status, WNOHANG), 0) << "the recorder ended by itself";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the recorder wrote nothing";
            std::this_thread::sleep_for(2ms);
        }
        if (kill % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        } else {
            // Every other kill lands while a new copy of one of the files is being written.
            const auto giveUp = std::chrono::steady_clock::now() + 2s;
            while (leftoversOf(day) == 0 && leftoversOf(settingsFile) <= settingsLeftoversBefore &&
                   std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(100us);
            }
        }
        recorder.killNow();

        const std::string after = test::readFile(day);
        const fault::LogFile log = fault::readLog(after);
        ASSERT_TRUE(log.whole) << "after kill " << kill + 1 << ": " << log.why;
        ASSERT_GE(log.records.size(), records) << "after kill " << kill + 1;
        const std::size_t header = dailylog::kHeader.size();
        ASSERT_TRUE(after.starts_with(std::string_view(content).substr(0, header)) &&
                    after.ends_with(std::string_view(content).substr(header)))
            << "after kill " << kill + 1 << ": an earlier record changed or went missing";
        // A copy cut short by the kill may stay until the next write clears it away.
        EXPECT_LE(leftoversOf(day), 1) << "temporary copies of the day's file pile up";
        const int settingsLeftovers = leftoversOf(settingsFile);
        interrupted += leftoversOf(day) > 0 || settingsLeftovers > settingsLeftoversBefore ? 1 : 0;
        settingsLeftoversBefore = settingsLeftovers;
        records = log.records.size();
        content = after;

        const std::string settings = canonicalSettings(test::readFile(settingsFile));
        if (settingsSeen.empty()) {
            settingsSeen = settings;
            for (const char* key : {"Port", "Baud", "Parity", "Seconds", "Graph", "Note"}) {
                EXPECT_FALSE(profile::readString(settingsFile, "QUVO", key).empty()) << key;
            }
        }
        ASSERT_EQ(settings, settingsSeen) << "after kill " << kill + 1 << ": the settings file";
    }
    EXPECT_LE(leftoversOf(settingsFile), 1)
        << "writes of the settings file cut short by a kill leave their temporary copies behind "
           "for good";
    RecordProperty("writes_interrupted", interrupted);
    std::printf("%d kills, %d of them in the middle of a write, %zu records\n", kills, interrupted,
                records);
}

}  // namespace
}  // namespace quvo
