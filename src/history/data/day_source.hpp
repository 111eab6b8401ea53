#pragma once
// One day's file on disk, read once and then followed while the meter window (or another
// recorder) writes it. A recorder puts new records right under the header and replaces the file
// as a whole, so between two looks the file either grew by new records under the header, its
// older bytes unchanged, or it is something else: then it is read again from the start.
//
// The recorder keeps the newest records in the day's journal beside the file
// (QUVO20261222.journal) until it moves them into the file in a batch; they are read from there,
// so that they show within a refresh, not only once their batch is in. The journal holds a first
// line, then "R <bytes>\n<record>\n" per record, oldest first, and "M <records> <bytes>\n" where
// its first <records> records are in the day's file once that is <bytes> long.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <vector>

#include "history/data/day_file.hpp"

namespace quvo::history {

class DaySource {
  public:
    explicit DaySource(QString path);

    enum class Change {
        None,      // same size and time stamp as last time
        Appended,  // newer records under the header; `readings` holds only them
        Replaced,  // read from the start; `readings` holds the whole file
        Failed,    // could not be read; `error` says why
    };
    struct Update {
        Change change = Change::None;
        std::vector<Reading> readings;  // oldest first
        Skipped skipped;                // lines of these bytes that were not records
        QString error;
        // The journal's records that are not yet in the file, oldest first, when they changed.
        bool journalChanged = false;
        std::vector<Reading> journal;
    };

    // Looks at the file as it is now.
    Update refresh();

    // Takes on a reading of the whole file made elsewhere (the parallel reader), as if refresh had
    // made it: the file was `size` bytes long, began with `front` (its first kFrontBytes bytes or
    // all of them) and ended with `back` (its last kBackBytes bytes or all of them).
    static constexpr qsizetype kFrontBytes = 119 + 4096;
    static constexpr qsizetype kBackBytes = 4096;
    void adoptWholeRead(qint64 size, const QDateTime& modified, const QByteArray& front,
                        const QByteArray& back, const Skipped& skipped);

    const QString& path() const { return path_; }
    // Lines skipped in the file as last read, in total.
    const Skipped& skipped() const { return skipped_; }

  private:
    // Reads the file from its start in blocks, so that its bytes are never all in memory at once.
    Update readWhole(QFile& file, qint64 size, const QDateTime& modified);

    Update refreshFile();
    // The journal's records that the day's file, `size_` bytes long, does not hold yet.
    std::vector<Reading> readJournal();

    QString path_;
    QString journalPath_;
    qint64 journalSize_ = -1;
    QDateTime journalModified_;
    qint64 size_ = -1;
    QDateTime modified_;
    Skipped skipped_;
    // The bytes right after the header and the last bytes of the file, as last read: if a grown
    // file still holds both where they belong, only the bytes in between are new.
    QByteArray head_;
    QByteArray tail_;
};

}  // namespace quvo::history
