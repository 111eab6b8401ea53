/*
 * Reads and appends the notes kept beside each day's file, and holds those of the open days merged
 * in time order. NoteBook maps day files to notes files and watches them; when one changes, it
 * reads them all again. Adding goes through the disk too: the line is appended to the file first,
 * and the refresh after it brings the note into memory.
 */
#include "history/data/notes.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <optional>

#include "files/line_reader.hpp"
#include "history/data/axis_ticks.hpp"
#include "log/event_log.hpp"
#include "text/json_writer.hpp"

namespace quvo::history {

namespace {

// The milliseconds already count wall clock time, so they are formatted as UTC: a local zone would
// shift the hour.
QString isoText(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

}  // namespace

QString notesPathFor(const QString& dayFile) {
    const QFileInfo info(dayFile);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".notes"));
}

QString tooLongText(const QString& path, qint64 count, qint64 firstLine, qsizetype cap) {
    // The inner "%1 lines" is filled in before the outer call, which replaces its five places in
    // one pass, so a "%2" in a file name stays as it is. With a cap of 65536 it prints 64 KiB.
    return QStringLiteral("%1: %2 longer than %3 KiB skipped (%4 %5)")
        .arg(QFileInfo(path).fileName(),
             count == 1 ? QStringLiteral("1 line") : QStringLiteral("%1 lines").arg(count),
             QString::number(cap / 1024),
             count == 1 ? QStringLiteral("line") : QStringLiteral("the first is line"),
             QString::number(firstLine));
}

std::vector<Note> readNotes(const QString& path, NotesTooLong* tooLong) {
    std::vector<Note> notes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return notes;
    }
    LineReader reader(file, kMaxNoteLine);
    QByteArray line;
    while (reader.next(&line)) {
        line = line.trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject()) {
            continue;
        }
        const QJsonObject object = doc.object();
        const auto ms = wallMsOf(object.value(QStringLiteral("time")).toString());
        if (!ms || !object.value(QStringLiteral("text")).isString()) {
            continue;
        }
        notes.push_back({*ms, object.value(QStringLiteral("text")).toString(), path});
    }
    // Overwritten, not added to, and left untouched when the file cannot be opened: readAll()
    // therefore passes a fresh one for each file.
    if (tooLong != nullptr) {
        *tooLong = {path, reader.tooLong(), reader.firstTooLong()};
    }
    return notes;
}

bool appendNote(const QString& path, std::int64_t ms, const QString& text, QString* error) {
    // "text" before "time", as the notes have always been written.
    json::Writer w;
    w.object().key("text").text(text).key("time").text(isoText(ms)).end();
    const QByteArray line = w.takeLine();
    // As the events file beside it is appended: a line written whole at the end, on a line of its
    // own after a last line torn by a crash, and never through a link in the file's place.
    dailylog::EventFiles files;
    if (!files.append(path, line, error)) {
        return false;
    }
    files.sync();
    return true;
}

void NoteBook::open(const QStringList& dayFiles) {
    files_.clear();
    for (const QString& day : dayFiles) {
        files_.push_back({notesPathFor(day), -1, {}});
    }
    refresh();
    // Needed even when refresh() reports no change: with an empty list it returns false, and the
    // notes of the days open before would stay.
    readAll();
}

bool NoteBook::refresh() {
    bool changed = false;
    for (WatchedFile& f : files_) {
        // changed() stands left of the || so that each file is asked, even after an earlier one
        // has changed.
        changed = f.changed() || changed;
    }
    if (changed) {
        readAll();
    }
    return changed;
}

void NoteBook::readAll() {
    notes_.clear();
    tooLong_.clear();
    for (const WatchedFile& f : files_) {
        NotesTooLong skipped;
        std::vector<Note> more = readNotes(f.path, &skipped);
        if (skipped.count > 0) {
            tooLong_.push_back(skipped);
        }
        notes_.insert(notes_.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    }
    // Stable, so notes with the same time keep the order of the files as opened, and of the lines
    // within a file.
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& a, const Note& b) { return a.ms < b.ms; });
}

bool NoteBook::add(const QString& dayFile, std::int64_t ms, const QString& text, QString* error) {
    if (!appendNote(notesPathFor(dayFile), ms, text, error)) {
        return false;
    }
    refresh();
    return true;
}

}  // namespace quvo::history
