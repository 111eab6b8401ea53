#pragma once
// Replacing a whole file in one step, for the settings file and the day's log: the new content
// goes into a temporary file beside the old one, is flushed to disk and renamed over it, so an
// interruption (a crash, a kill, a full disk, a power cut) leaves either the old file or the new.

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace quvo {

struct WriteOutcome {
    bool written = false;
    QString error;  // why not, in the file system's words
};

// Test seam: runs after half of the new content has been written and before the rest.
using MidwayHook = std::function<void()>;

// Where no temporary file can be made beside a writable file, the file is written in place.
WriteOutcome replaceFileAtomically(const QString& path, QByteArrayView content,
                                   const MidwayHook& midway = {});

}  // namespace quvo
