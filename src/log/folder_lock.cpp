#include "log/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <thread>

#include "files/safe_file.hpp"

namespace quvo::dailylog {

namespace {
constexpr int kBusyTries = 10;
constexpr auto kBusyPause = std::chrono::milliseconds(5);
}  // namespace

FolderLock::FolderLock(QString folder)
    : path_(QDir(folder).filePath(QString::fromLatin1(kLockFileName))) {}

FolderLock::~FolderLock() {
    release();
}

bool FolderLock::acquire(QString* error) {
    if (held()) {
        return true;
    }
    heldByAnother_ = false;
    const QByteArray native = QFile::encodeName(path_);
    // Another copy holds the lock for a moment when it starts (to look for a crash's journal)
    // or checks the folder: a lock held briefly is waited for, one held longer is refused.
    int busyTries = 0;
    // A holder that stops removes the file; a copy that opened it just before then locks a file
    // no longer in the folder. So a lock counts only on the file the name still leads to.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Read-only: a descriptor open for writing would keep the disk from being remounted
        // read-only, and flock() does not need one.
        const int fd =
            ::open(native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = errno == ELOOP ? QStringLiteral("%1 is a symbolic link").arg(path_)
                                    : QStringLiteral("the folder takes no new file (%1)")
                                          .arg(safefile::errorText(errno));
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            char holder[32] = {};
            const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
            ::close(fd);
            if (why != EWOULDBLOCK) {
                *error = safefile::errorText(why);
                return false;
            }
            if (busyTries++ < kBusyTries) {
                if (whenBusy) {
                    whenBusy();
                }
                std::this_thread::sleep_for(kBusyPause);
                --attempt;
                continue;
            }
            const QString pid = QString::fromLatin1(holder, n > 0 ? static_cast<int>(n) : 0)
                                    .section(QLatin1Char('\n'), 0, 0)
                                    .trimmed();
            heldByAnother_ = true;
            *error = QStringLiteral("another copy of the program%1 is recording into this folder")
                         .arg(pid.isEmpty() ? QString() : QStringLiteral(" (process %1)").arg(pid));
            return false;
        }
        struct stat mine {};
        struct stat named {};
        if (::fstat(fd, &mine) == 0 && ::lstat(native.constData(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            fd_ = fd;
            // Who holds it, for the other copy's message; a file it cannot write still locks.
            const int out = ::open(native.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
            if (out >= 0) {
                const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) +
                                        "\nprocess recording into this folder\n";
                (void)!::write(out, text.constData(), static_cast<std::size_t>(text.size()));
                ::close(out);
            }
            return true;
        }
        ::close(fd);
    }
    *error = QStringLiteral("%1 keeps changing").arg(path_);
    return false;
}

bool FolderLock::stillHeld() const {
    struct stat mine {};
    struct stat named {};
    return held() && ::fstat(fd_, &mine) == 0 &&
           ::lstat(QFile::encodeName(path_).constData(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

void FolderLock::release() {
    if (!held()) {
        return;
    }
    // Another copy's lock in a folder made again under the same name is not this one's to remove.
    if (stillHeld()) {
        ::unlink(QFile::encodeName(path_).constData());
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quvo::dailylog
