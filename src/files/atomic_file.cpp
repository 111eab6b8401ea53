#include "files/atomic_file.hpp"

#include "files/safe_file.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace quvo {

namespace {

// The save file names its temporary copy "<name>." followed by this many random letters, and
// gives it that name just before renaming it over the file: a kill in between leaves it there.
constexpr qsizetype kTemporarySuffixLength = 6;
// How much of a leftover's start is compared with the file it was to replace.
constexpr qint64 kComparedBytes = 256;

bool isAsciiLetter(QChar ch) {
    const char16_t u = ch.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

QByteArray startOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(kComparedBytes) : QByteArray();
}

// A leftover holds the start of what was being written, and every write keeps the file's start
// (the log's header, the settings file's first section): nothing yet, or the same first bytes.
bool startsLike(const QByteArray& leftover, const QByteArray& file) {
    if (leftover.isEmpty()) {
        return true;
    }
    const qsizetype n = std::min(leftover.size(), file.size());
    return n > 0 && leftover.first(n) == file.first(n);
}

}  // namespace

bool isTemporaryName(QStringView candidate, QStringView fileName) {
    if (candidate.size() != fileName.size() + 1 + kTemporarySuffixLength ||
        !candidate.startsWith(fileName) || candidate[fileName.size()] != u'.') {
        return false;
    }
    const QStringView suffix = candidate.last(kTemporarySuffixLength);
    if (!std::all_of(suffix.begin(), suffix.end(), isAsciiLetter)) {
        return false;
    }
    // Someone's "backup", "BEFORE" or "Edited" copy is left alone (and so, rarely, a leftover).
    const auto lower = [](QChar ch) { return ch.isLower(); };
    const auto upper = [](QChar ch) { return ch.isUpper(); };
    const bool allLower = std::all_of(suffix.begin(), suffix.end(), lower);
    const bool allUpper = std::all_of(suffix.begin(), suffix.end(), upper);
    const bool capitalised =
        suffix[0].isUpper() && std::all_of(suffix.begin() + 1, suffix.end(), lower);
    return !allLower && !allUpper && !capitalised;
}

void removeLeftovers(const QString& path) {
    const QFileInfo target(path);
    const QString name = target.fileName();
    QFileInfoList candidates;
    QDirIterator entries(target.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (entries.hasNext()) {
        const QFileInfo candidate = entries.nextFileInfo();
        if (isTemporaryName(candidate.fileName(), name)) {
            candidates.append(candidate);
        }
    }
    if (candidates.isEmpty()) {
        return;
    }
    const QByteArray fileStart = startOf(path);
    for (const QFileInfo& candidate : candidates) {
        if (candidate.isFile() && !candidate.isSymLink() &&
            startsLike(startOf(candidate.filePath()), fileStart)) {
            QFile::remove(candidate.filePath());
        }
    }
}

WriteOutcome checkReplaceable(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists()) {
        return {false, QStringLiteral("the folder %1 does not exist")
                           .arg(QDir::toNativeSeparators(folder.filePath()))};
    }
    if (!folder.isDir()) {
        return {
            false,
            QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(folder.filePath()))};
    }
    // The very file the write would make, dropped again at once.
    safefile::Replacement probe(path);
    if (!probe.open()) {
        return {false, probe.error()};
    }
    probe.cancel();
    return {true, {}};
}

WriteOutcome replaceFileAtomically(const QString& path, QByteArrayView content,
                                   const MidwayHook& midway) {
    removeLeftovers(path);
    // Never in place and never through a link: where no fresh file can be made beside the old
    // one, the write fails and the old file stays whole.
    safefile::Replacement file(path);
    const qsizetype half = content.size() / 2;
    if (!file.open() || !file.write(content.first(half))) {
        return {false, file.error()};
    }
    if (midway) {
        midway();
    }
    if (!file.write(content.sliced(half)) || !file.commit()) {
        return {false, file.error()};
    }
    return {true, {}};
}

}  // namespace quvo
