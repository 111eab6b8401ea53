#pragma once
// Notes on the time line: a text at a time ("cell 2 swapped", "fan on"), kept beside the day's
// file as QUVO<date>.notes, one JSON object a line in UTF-8:
//
//   {"time":"2021-03-15T11:37:07.300","text":"fan on"}
//
// The time is on the day's file's own wall clock, as its records are. A line that is not such an
// object (an edit by hand gone wrong, a line torn by a crash) is passed over; the others stand.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "history/data/watched_file.hpp"

namespace quvo::history {

struct Note {
    std::int64_t ms = 0;  // ms since 1970 on the file's wall clock
    QString text;
    QString file;  // the notes file it is kept in
};

// QUVO2021315.csv → QUVO2021315.notes, in the same folder.
QString notesPathFor(const QString& dayFile);

// A note's line longer than this (a file written by other hands) is skipped and counted: a note
// is a few words, and a line of 100 MB must cost no memory.
inline constexpr qsizetype kMaxNoteLine = 64 * 1024;

// Lines of a notes file skipped as too long.
struct NotesTooLong {
    QString path;
    qint64 count = 0;
    qint64 firstLine = 0;
};

// "QUVO2021315.notes: 1 line longer than 64 KiB skipped (line 2)"
QString tooLongText(const QString& path, qint64 count, qint64 firstLine, qsizetype cap);

// The notes of one notes file, in the file's order; none when it does not exist. Lines over
// kMaxNoteLine are counted into `tooLong` when given.
std::vector<Note> readNotes(const QString& path, NotesTooLong* tooLong = nullptr);
// One more line at the end of the file (made when missing). False with `error` set when it
// cannot be written.
bool appendNote(const QString& path, std::int64_t ms, const QString& text, QString* error);

// The notes of the open day's files, oldest first, read again when their files change.
class NoteBook {
  public:
    void open(const QStringList& dayFiles);
    // True when a notes file changed since the last look.
    bool refresh();
    const std::vector<Note>& notes() const { return notes_; }
    // The notes files with lines skipped as too long, as last read.
    const std::vector<NotesTooLong>& tooLong() const { return tooLong_; }
    // A note at `ms` into the notes file of `dayFile` (one of those open).
    bool add(const QString& dayFile, std::int64_t ms, const QString& text, QString* error);

  private:
    void readAll();
    std::vector<WatchedFile> files_;
    std::vector<Note> notes_;
    std::vector<NotesTooLong> tooLong_;
};

}  // namespace quvo::history
