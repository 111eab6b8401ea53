// The program run as an unprivileged user in a folder it cannot write (root's, with the day's
// file and the settings file in it writable by that user: a folder of another user, a share with
// fixed files), recording every millisecond into a long day's file and rewriting its settings
// file all the time, killed at random moments: after every kill the day's file keeps its header
// and every record it held, and the settings file its [Ports] section. A copy cannot be made
// beside them there, so any write that went into a file in place, shortening it first, shows.
//
// Running the program as another user needs root; as any other user the test is skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.hpp"
#include "log/daily_log.hpp"
#include "state/clock.hpp"
#include "support/test_support.hpp"

extern char** environ;

namespace quvo {
namespace {

using namespace std::chrono_literals;

// Runs `arguments` as the user and group given, its output thrown away; its process id or -1.
pid_t spawnAs(uid_t uid, gid_t gid, const std::vector<std::string>& arguments) {
    const std::string setpriv =
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).toStdString();
    std::vector<std::string> all = {setpriv, "--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid), "--clear-groups", "--"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, setpriv.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Ends the process when the test leaves early.
struct Child {
    pid_t pid = -1;
    ~Child() { killNow(); }
    void killNow() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

int exitCodeOf(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status)
                                                                           : -1;
}

TEST(KilledAsAnotherUser, InAFolderThatTakesNoNewFileTheFilesKeepWhatTheyHeld) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "running the program as another user needs root; not run as uid "
                     << geteuid();
    }
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || nobody->pw_uid == 0) {
        GTEST_SKIP() << "there is no unprivileged user \"nobody\" to run the program as";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "setpriv (Debian package util-linux) is not on the PATH";
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string where = folder.path().toStdString();
    ASSERT_EQ(::chmod(where.c_str(), 0755), 0);  // root's: others read it, nobody adds a file

    // Today's file, long, and the settings file with a port mapped, both the user's.
    const QString day = folder.filePath(dailylog::fileName(SystemClock().now()));
    std::string content(dailylog::kHeader);
    LocalTime morning = SystemClock().now();
    morning.hour = morning.minute = morning.second = 0;
    const dailylog::Readings readings{"12.345", "-0.123", "1.5185", "-OVLD-", "0",
                                      "0",      "+25.3",  "QUVO_T", "1"};
    const Text record = dailylog::recordText(morning, readings);
    for (int i = 0; i < 300000; ++i) {
        content += record;
    }
    content += "\r\n";
    test::writeFile(day, content);
    const QString settingsFile = folder.filePath(QStringLiteral("quvo-meter.ini"));
    const std::string ports = "[Ports]\r\nCOM1=/dev/serial/by-id/usb-bench-meter\r\n";
    test::writeFile(settingsFile,
                    "[QUVO]\r\nPort=1\r\nBaud=2400\r\nParity=Even\r\nSeconds=0.001"
                    "\r\nGraph=1\r\nNote=QUVO_T\r\n" +
                        ports);
    for (const QString& file : {day, settingsFile}) {
        const std::string path = file.toStdString();
        ASSERT_EQ(::chown(path.c_str(), uid, gid), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
    }

    // The user reaches the recorder, writes both files and cannot add one to the folder.
    const std::string probe = "test -x '" + std::string(QUVO_FAULT_RECORDER) + "' && test -w '" +
                              day.toStdString() + "' && test -w '" + settingsFile.toStdString() +
                              "' && ! test -w '" + where + "'";
    const int reach = exitCodeOf(spawnAs(uid, gid, {"/bin/sh", "-c", probe}));
    if (reach != 0) {
        GTEST_SKIP() << "user nobody cannot run " << QUVO_FAULT_RECORDER
                     << " or write the files of " << where << " (a folder above is not open to "
                     << "others?)";
    }

    const unsigned seed = std::random_device{}();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(300, 1500);
    int unchanged = 0;
    for (int kill = 1; kill <= 10; ++kill) {
        Child recorder{spawnAs(uid, gid, {QUVO_FAULT_RECORDER, where, "0.001"})};
        ASSERT_GT(recorder.pid, 0) << "cannot start " << QUVO_FAULT_RECORDER;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        int status = 0;
        ASSERT_EQ(waitpid(recorder.pid, &status, WNOHANG), 0) << "the recorder ended by itself";
        recorder.killNow();

        const std::string after = test::readFile(day);
        const fault::LogFile log = fault::readLog(after);
        ASSERT_TRUE(log.whole) << "after kill " << kill << ": " << log.why << " (" << after.size()
                               << " bytes)";
        const std::size_t header = dailylog::kHeader.size();
        ASSERT_TRUE(after.ends_with(std::string_view(content).substr(header)))
            << "after kill " << kill << ": an earlier record changed or went missing";
        const std::string settings = test::readFile(settingsFile);
        ASSERT_NE(settings.find(ports), std::string::npos)
            << "after kill " << kill << ": the settings file lost its [Ports] section:\n"
            << settings;
        ASSERT_NE(settings.find("[QUVO]\r\n"), std::string::npos) << "after kill " << kill;
        unchanged += after == content ? 1 : 0;
    }
    std::printf(
        "10 kills as uid %u in a folder it cannot write: the day's file (%zu bytes) and "
        "the settings file whole after each, the day's file unchanged after %d\n",
        static_cast<unsigned>(uid), content.size(), unchanged);
}

}  // namespace
}  // namespace quvo
