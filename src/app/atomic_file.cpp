#include "app/atomic_file.hpp"

#include <QSaveFile>

namespace quvo {

WriteOutcome replaceFileAtomically(const QString& path, QByteArrayView content,
                                   const MidwayHook& midway) {
    QSaveFile file(path);
    // A folder where only the file itself may be written still gets its content, in place.
    file.setDirectWriteFallback(true);
    // Unbuffered: Qt 6.4 renames a buffered save file over the old one even when the flush inside
    // commit() fails (a full disk), which would leave the file cut short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return {false, file.errorString()};
    }
    const qint64 half = content.size() / 2;
    const auto writeAll = [&file](const char* data, qint64 size) {
        return file.write(data, size) == size;
    };
    bool ok = writeAll(content.data(), half);
    if (ok && midway) {
        midway();
    }
    ok = ok && writeAll(content.data() + half, content.size() - half);
    if (!ok) {
        const QString error = file.errorString();
        file.cancelWriting();
        return {false, error};
    }
    if (!file.commit()) {
        return {false, file.errorString()};
    }
    return {true, {}};
}

}  // namespace quvo
