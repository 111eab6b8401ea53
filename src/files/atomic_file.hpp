#pragma once
// Replacing a whole file in one step, for the settings file and the day's log: the new content
// goes into a temporary file beside the old one, is flushed to disk and renamed over it, so an
// interruption (a crash, a kill, a full disk, a power cut) leaves either the old file or the new.

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>

namespace quvo {

struct WriteOutcome {
    bool written = false;
    QString error;  // why not, in the file system's words
};

// Test seam: runs after half of the new content has been written and before the rest.
using MidwayHook = std::function<void()>;

// Fails, leaving the file as it was, where no fresh file can be made in its folder or where a
// link, a folder or anything but a regular file stands in its place. Temporary copies that an
// interrupted earlier write left beside the file are removed first.
WriteOutcome replaceFileAtomically(const QString& path, QByteArrayView content,
                                   const MidwayHook& midway = {});

// Whether replaceFileAtomically(path, …) could write now: the folder is there and takes a fresh
// file, and nothing but a regular file stands at the path. Leaves nothing behind.
WriteOutcome checkReplaceable(const QString& path);

// Whether `candidate` is a name Qt's save file gives its temporary copies of `fileName`: the
// name, ".", then six ASCII letters of mixed case (QUVO202135.csv.vnUpiS); a suffix shaped like
// a word ("backup", "BACKUP", "Backup") is taken for a file someone made.
bool isTemporaryName(QStringView candidate, QStringView fileName);

// Removes temporary copies of `path` that an interrupted write left in its folder: regular files
// with a temporary name that are empty or start with the same bytes as the file itself.
void removeLeftovers(const QString& path);

}  // namespace quvo
