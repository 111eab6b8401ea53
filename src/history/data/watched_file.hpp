#pragma once
// A file beside the day's files (its events, its notes) as last looked at: its size and time of
// change, so the viewer reads it again only when it changed.

#include <QDateTime>
#include <QFileInfo>
#include <QString>

namespace quvo::history {

struct WatchedFile {
    QString path;
    qint64 size = -1;  // -1: missing
    QDateTime modified;

    // Looks again; true when the file appeared, went away, or its size or time of change moved.
    bool changed() {
        const QFileInfo info(path);
        const qint64 nowSize = info.exists() ? info.size() : -1;
        const QDateTime nowModified = info.exists() ? info.lastModified() : QDateTime();
        if (nowSize == size && nowModified == modified) {
            return false;
        }
        size = nowSize;
        modified = nowModified;
        return true;
    }
};

}  // namespace quvo::history
