#pragma once
// The journal of a day's records that are not yet in the day's file: an append-only file beside
// it (QUVO20261222.journal for QUVO20261222.csv), one entry per record as it comes, oldest first.
// Appending costs the same whatever the size of the day's file; the records move into the
// newest-first file in batches. Before a batch's new file is renamed into place the journal notes
// how long that file is; so after a crash the next run can tell whether the batch went in (the
// day's file has that length) and merges every record exactly once.
//
// Layout, all ASCII apart from the records' own bytes:
//   a first line that says what the file is
//   R <bytes>\n<the record as it goes into the day's file>\n     one per record
//   M <records> <bytes>\n   the first <records> records of this journal are in the day's file
//                           once it is <bytes> long
// A kill in the middle of an entry leaves an entry cut short at the end; it is dropped.

#include <QByteArray>
#include <QString>
#include <deque>
#include <vector>

namespace quvo::dailylog {

// "QUVO20261222.journal" for "QUVO20261222.csv" (a path works as well as a name).
QString journalName(const QString& dayFileName);

// What a journal's bytes hold, given the day's file's present length (-1 when it has none).
struct JournalContent {
    std::vector<QByteArray> pending;  // records not yet in the day's file, oldest first
    std::size_t merged = 0;           // records before them that a noted batch put in the file
    qsizetype length = 0;             // bytes of whole entries; an entry cut short lies beyond
};
JournalContent readJournal(const QByteArray& bytes, qint64 dayFileSize);

class Journal {
  public:
    Journal(QString path, QString dayFileName);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& path() const { return path_; }
    // Records not yet in the day's file, oldest first.
    const std::deque<QByteArray>& pending() const { return pending_; }

    // Takes in what a journal on disk holds, given the day's file's present length (-1 when it
    // has none): the records a noted batch already put there are left out, and an entry cut
    // short at the end is cut off. Nothing there is no error.
    bool load(qint64 dayFileSize, QString* error);

    // One record at the end, written through to the file system at once (a kill after this
    // loses nothing); creates the file when there is none. On failure the file is as before.
    bool append(const QByteArray& record, QString* error);
    // Flushes the appended records to the disk.
    bool sync(QString* error);
    // Before the rename of a batch of the first `count` pending records: the day's file will be
    // `resultingSize` bytes long once they are in.
    bool noteBatch(std::size_t count, qint64 resultingSize, QString* error);
    // After the rename: the batch is no longer pending; the journal is rewritten with the records
    // that came since, or removed when there are none.
    void dropBatch(std::size_t count);

    void close();

  private:
    bool openForAppend(QString* error);

    QString path_;
    QString dayFileName_;
    int fd_ = -1;
    qint64 length_ = 0;       // bytes of whole entries in the file
    std::size_t merged_ = 0;  // records at the file's start that are already in the day's file
    std::size_t inFile_ = 0;  // records in the file
    std::deque<QByteArray> pending_;
};

}  // namespace quvo::dailylog
