/*
 * Looks at, reads and replaces regular files, and refuses a symbolic link standing at the path
 * itself. A replacement runs open(), then write() as often as needed, perhaps sync(), then
 * commit(). Two members carry it between the calls: the descriptor, and the temporary name, which
 * stays empty while the fresh file has none. A step that fails after open() drops the fresh file
 * and leaves the target alone, with the reason kept for error().
 */
#include "files/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace quvo::safefile {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Random letters that read as no word: a lower-case letter first, an upper-case one among the
// rest, which is the shape the leftover sweep takes for a temporary copy.
QString temporarySuffix() {
    QRandomGenerator* random = QRandomGenerator::global();
    QString suffix;
    suffix.append(QChar(u'a' + random->bounded(26)));
    // One place from 1 to 5 is upper-case whatever the draws say: with upperAt 3, five lower-case
    // draws still give a shape like "abcDef".
    const int upperAt = 1 + random->bounded(5);
    for (int i = 1; i < 6; ++i) {
        const bool upper = i == upperAt || random->bounded(2) == 0;
        suffix.append(QChar((upper ? u'A' : u'a') + random->bounded(26)));
    }
    return suffix;
}

}  // namespace

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;  // a write that takes nothing would be tried for ever
            }
            return false;
        }
        // A write may take only part: of 10 bytes with 4 taken, the next round offers the
        // remaining 6.
        data += n;
        left -= n;
    }
    return true;
}

Found look(const QString& path) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        // Only ENOENT counts as missing. Another failure, such as a folder that may not be
        // searched, comes back as Other, so commit() refuses to replace what it could not see.
        if (errno == ENOENT) {
            return {Kind::Missing, 0, {}};
        }
        return {Kind::Other, 0, errorText(errno)};
    }
    if (S_ISREG(st.st_mode)) {
        return {Kind::Regular, static_cast<qint64>(st.st_size), {}};
    }
    if (S_ISLNK(st.st_mode)) {
        return {Kind::Other, 0, QStringLiteral("it is a symbolic link, which is not followed")};
    }
    if (S_ISDIR(st.st_mode)) {
        return {Kind::Other, 0, QStringLiteral("it is a folder")};
    }
    return {Kind::Other, 0, QStringLiteral("it is not a regular file")};
}

int openForReading(const QString& path, QString* error) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("it is a symbolic link, which is not followed")
                                : errorText(errno);
        return -1;
    }
    // The type is asked of the descriptor, not of the path, so the answer holds for the very file
    // that was opened even if the name has changed hands since.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                     : QStringLiteral("it is not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readWhole(const QString& path, QByteArray* bytes, QString* error) {
    const int fd = openForReading(path, error);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    bytes->clear();
    // The size is only a hint for the allocation; the loop reads until read() returns 0, so a file
    // that grew meanwhile is still taken to its end.
    bytes->reserve(static_cast<qsizetype>(st.st_size));
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = errorText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes->append(block, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return true;
}

Replacement::Replacement(QString target) : target_(std::move(target)) {}

Replacement::~Replacement() {
    cancel();
}

// Takes the errno value as an argument because the close and unlink in cancel() may overwrite
// errno. With `what` empty the system's words stand alone; otherwise they follow it after a colon.
// The constant false lets callers write `return fail(...)`.
bool Replacement::fail(const QString& what, int error) {
    error_ = what.isEmpty() ? errorText(error) : what + QStringLiteral(": ") + errorText(error);
    cancel();
    return false;
}

bool Replacement::open() {
    struct stat st {};
    const bool old = ::lstat(native(target_).constData(), &st) == 0;
    if (old && !S_ISREG(st.st_mode)) {
        error_ = look(target_).error;
        return false;
    }
    // Without a name until it is complete, so that a kill in the middle leaves nothing behind.
    const QString folder = QFileInfo(target_).absolutePath();
    // O_TMPFILE takes the folder, not a file name. O_EXCL is left out on purpose here: with it,
    // the linkat() in commit() could not give the file a name later.
    fd_ = ::open(native(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == ENOENT && !QFileInfo::exists(folder)) {
        error_ = QStringLiteral("the folder %1 is not there").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // These three errors are how a kernel or file system without O_TMPFILE answers, so they lead
    // on to the named file below; others end the attempt.
    if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return fail(QStringLiteral("the folder takes no new file"), errno);
    }
    // A file system without unnamed files: a named one from the start.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        temporary_ = target_ + QLatin1Char('.') + temporarySuffix();
        fd_ = ::open(native(temporary_).constData(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) {
            // Saved first, since the calls below may change errno.
            const int error = errno;
            // The name was not created by this object, so it must be forgotten before cancel()
            // runs, which unlinks whatever temporary_ holds.
            temporary_.clear();
            // A folder that is there but says "no such file" to a new name (/proc, /sys):
            // the C library's words would send the user looking for a missing file.
            if (error == ENOENT && QFileInfo(folder).isDir()) {
                error_ = QStringLiteral("the folder %1 takes no new file")
                             .arg(QDir::toNativeSeparators(folder));
                cancel();
                return false;
            }
            return fail(QStringLiteral("the folder takes no new file"), error);
        }
    }
    if (fd_ < 0) {
        // All eight names belonged to existing files; keeping the last one here would make
        // cancel() delete somebody else's file.
        temporary_.clear();
        return fail({}, EEXIST);
    }
    // The mode passed to open is cut by the umask, fchmod is not. A refusal is ignored, and the
    // file then keeps the bits it was created with.
    if (old) {
        (void)::fchmod(fd_, st.st_mode & 07777);
    }
    return true;
}

// A failed write cancels the whole replacement, so written_ counts only calls that went through
// completely.
bool Replacement::write(QByteArrayView bytes) {
    if (!writeAll(fd_, bytes)) {
        return fail({}, errno);
    }
    written_ += bytes.size();
    return true;
}

bool syncFolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    const int dir = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool synced = ::fsync(dir) == 0;
    // close() may change errno, and commit() reads it afterwards for its message.
    const int why = errno;
    ::close(dir);
    errno = why;
    return synced;
}

// fdatasync may leave out metadata such as the times; the full fsync follows in commit().
bool Replacement::sync() {
    return ::fdatasync(fd_) == 0 || fail({}, errno);
}

bool Replacement::commit(Rename rename) {
    // Nothing is open, perhaps after an earlier failure; error_ is left as it is so that the first
    // reason survives.
    if (fd_ < 0) {
        return false;
    }
    // Must come before the rename: otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (::fsync(fd_) != 0) {
        return fail({}, errno);
    }
    // A link or a folder put in the file's place meanwhile is not replaced either.
    const Found now = look(target_);
    if (now.kind == Kind::Other) {
        error_ = now.error;
        cancel();
        return false;
    }
    // An unnamed file gets its name now, right before the rename.
    for (int attempt = 0; attempt < 8 && temporary_.isEmpty(); ++attempt) {
        const QString name = target_ + QLatin1Char('.') + temporarySuffix();
        // The unnamed file is reached through its /proc entry, which is itself a link, hence
        // AT_SYMLINK_FOLLOW. linkat never replaces an existing name, so EEXIST just means another
        // suffix is tried. A file that was named from the start skips this loop.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native(name).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = name;
        } else if (errno != EEXIST) {
            return fail({}, errno);
        }
    }
    if (temporary_.isEmpty()) {
        return fail({}, EEXIST);
    }
    if (::close(fd_) != 0) {
        // Linux releases the descriptor even when close reports an error; closing it again in
        // cancel() could hit a descriptor opened since by another thread.
        fd_ = -1;
        return fail({}, errno);
    }
    fd_ = -1;
    if (::rename(native(temporary_).constData(), native(target_).constData()) != 0) {
        return fail({}, errno);
    }
    // The temporary name no longer exists after the rename, and clearing it leaves the
    // destructor's cancel() nothing to do.
    temporary_.clear();
    // The rename itself reaches the disk with the folder's entry.
    if (rename == Rename::Synced) {
        renameSynced_ = syncFolderOf(target_);
        if (!renameSynced_) {
            error_ = errorText(errno);
        }
    }
    return true;
}

// Can be called repeatedly, as each part is reset once released. Closing is enough to make an
// unnamed file vanish; a named one has to be unlinked too.
void Replacement::cancel() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(native(temporary_).constData());
        temporary_.clear();
    }
}

}  // namespace quvo::safefile
