#pragma once
// File operations that never reach a file through a symbolic link and never write a file in
// place: a new content goes into a fresh file beside the old one, is flushed to disk and renamed
// over it. Where the folder takes no new file, the write fails and the old file stays as it was.

#include <QByteArrayView>
#include <QString>

namespace quvo::safefile {

// The file system's words for an errno value.
QString errorText(int error);

// All of `bytes` to the descriptor, again after an interruption; false with errno set otherwise.
bool writeAll(int fd, QByteArrayView bytes);

// What stands at a path, without following a link there.
enum class Kind { Missing, Regular, Other };
struct Found {
    Kind kind = Kind::Missing;
    qint64 size = 0;
    QString error;  // for Other (a link, a folder, a device) or a failed look
};
Found look(const QString& path);

// A read-only descriptor of a regular file reached without a link; -1 with `error` otherwise.
int openForReading(const QString& path, QString* error);
// Flushes the folder that holds `path` to the disk: the names made, renamed and removed in it.
// False when the disk did not take them (errno set).
bool syncFolderOf(const QString& path);

// The whole of a regular file; false with `error` for a link, a folder or a failed read.
bool readWhole(const QString& path, QByteArray* bytes, QString* error);

// The new content of `target`, written into a fresh file in its folder named like Qt's save
// files ("<name>." and six mixed-case letters) so that an interrupted write's leftover is
// recognised and cleared by the next one. Dropped (the fresh file removed) unless committed.
class Replacement {
  public:
    explicit Replacement(QString target);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Creates the fresh file; it takes the old file's permission bits when there is one.
    bool open();
    bool write(QByteArrayView bytes);
    // Flushes what was written so far to the disk, so that the final flush has little left.
    bool sync();
    // When the rename itself reaches the disk: with the folder at once, or when the caller,
    // which keeps another record of the new content meanwhile, flushes the folder itself.
    enum class Rename { Synced, LeftToCaller };
    // Flushes, checks that the target is still a regular file or nothing, and renames over it.
    // A rename done whose folder the disk then did not take still returns true, with
    // renameSynced() false and error() saying why.
    bool commit(Rename rename = Rename::Synced);
    bool renameSynced() const { return renameSynced_; }
    void cancel();

    qint64 written() const { return written_; }
    const QString& error() const { return error_; }

  private:
    bool fail(const QString& what, int error);

    QString target_;
    QString temporary_;
    int fd_ = -1;
    qint64 written_ = 0;
    bool renameSynced_ = false;
    QString error_;
};

}  // namespace quvo::safefile
