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
//
// The journal is read entry by entry, and each record is checked to be one whole record of its
// day's file. Whatever is not (an entry cut short by a power cut, a length that does not match,
// a record with a line end inside or another day's date, bytes that are no entry at all) is set
// aside: appended, with the reason, to QUVO20261222.journal.bad, and taken out of the journal;
// every whole entry after it still counts. The records stay on disk: memory holds only where
// runs of them lie, so a journal of millions of records is read and merged a piece at a time.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

namespace quvo::dailylog {

// "QUVO20261222.journal" for "QUVO20261222.csv" (a path works as well as a name).
QString journalName(const QString& dayFileName);
// "QUVO20261222.journal.bad": where entries that are no record of the day's file are set aside.
QString setAsideName(const QString& dayFileName);

// What a journal's bytes hold, given the day's file's present length (-1 when it has none). With
// `dayFileName`, records of another day are not taken.
struct JournalContent {
    std::vector<QByteArray> pending;  // records not yet in the day's file, oldest first
    std::size_t merged = 0;           // records before them that a noted batch put in the file
    std::size_t setAside = 0;         // entries that are not whole records
};
JournalContent readJournal(QByteArrayView bytes, qint64 dayFileSize,
                           const QString& dayFileName = {});

// An entry that was set aside and why, for the .bad file.
struct SetAside {
    std::size_t count = 0;  // entries set aside by the last load
    QString firstReason;
};

class Journal {
  public:
    // A run of whole entries in the file: `records` records between `begin` and `end` (notes of
    // batches among them are passed over).
    struct Span {
        qint64 begin = 0;
        qint64 end = 0;
        std::size_t records = 0;
    };

    // `stop`, when given, ends a long load early: the files stay as they were.
    Journal(QString path, QString dayFileName, const std::atomic<bool>* stop = nullptr);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const QString& path() const { return path_; }
    // Records not yet in the day's file.
    std::size_t pendingCount() const { return pending_; }
    // Where they lie, oldest first.
    const std::vector<Span>& spans() const { return spans_; }
    // What the last load set aside.
    const SetAside& setAside() const { return setAside_; }

    // Takes in what a journal on disk holds, given the day's file's present length (-1 when it
    // has none): the records a noted batch already put there are left out, and entries that are
    // not whole records of the day are set aside. Nothing there is no error.
    bool load(qint64 dayFileSize, QString* error);

    // The records of a span, oldest first, read from the file.
    bool readSpan(const Span& span, std::vector<QByteArray>* records, QString* error) const;

    // One record at the end, written through to the file system at once (a kill after this
    // loses nothing); creates the file when there is none. On failure the file is as before.
    // Refused while the last load failed to read the file.
    bool append(const QByteArray& record, QString* error);
    // A record that is not one of the day's file, with the reason, into the .bad file instead.
    bool setAsideRecord(QByteArrayView record, const QString& reason, QString* error) const;
    // Flushes the appended records to the disk.
    bool sync(QString* error);
    // Records were appended since the last sync (or note of a batch), and sync() would flush them.
    bool unsynced() const { return unsynced_; }
    // Before the rename of a batch of the first `count` pending records: the day's file will be
    // `resultingSize` bytes long once they are in.
    bool noteBatch(std::size_t count, qint64 resultingSize, QString* error);
    // dropBatch(batch, keepBelow) will keep the journal: no record came since the batch began,
    // this object began the file, and it is shorter than `keepBelow`.
    bool keepsAfter(const std::vector<Span>& batch, qint64 keepBelow) const;
    // After the rename: the batch, whose spans were `batch` when it began, is no longer pending;
    // the journal is rewritten with the records that came since, or removed when there are none.
    // With none, a journal this object began and still shorter than `keepBelow` bytes stays
    // for the next record instead (its notes say that all of it is in).
    //
    // `renameSynced` says whether the batch's rename is on the disk yet. A journal that stays
    // needs it not to be: after a power cut its notes tell which records whichever day's file
    // the disk kept holds, and the next load puts the rest in. Before a journal's notes go (the
    // journal removed or rewritten), the folder is flushed, so that the renames they stood for
    // are on the disk first.
    // False (with `error`) when that flush failed: the journal then stays as it is on disk, its
    // notes standing, and is dropped once a later flush works.
    bool dropBatch(const std::vector<Span>& batch, qint64 keepBelow = 0, bool renameSynced = true,
                   QString* error = nullptr);
    // A journal kept by dropBatch() with nothing pending is removed, once the folder's renames it
    // covers are on the disk; false (with `error`) when they could not be flushed.
    bool removeIfDone(QString* error);
    // A journal on disk that load() found with nothing pending (all of it in the day's file at
    // `dayFilePath`, as a kill while it was kept leaves it) is removed, once that file is on the
    // disk; false (with `error`, the journal kept) when the disk did not take it.
    bool removeIfEmpty(const QString& dayFilePath, QString* error);

    void close();

  private:
    bool openForAppend(QString* error);
    // Kept by dropBatch(): all of it is in the day's file.
    bool kept() const { return wroteHeader_ && pending_ == 0 && length_ > 0; }
    void restart();  // nothing in the file counts any more: the next record begins it afresh
    // Flushes the folder when a rename of the day's file that only this journal's notes cover
    // may not be on the disk yet; before the notes go. False when the disk did not take it.
    bool syncRenames(QString* error = nullptr);
    int openSetAside() const;  // the .bad file for appending, with its first line; -1 on failure
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }
    // A fresh journal of the pending records alone; false leaves the old one.
    bool rewrite(int from, QString* error);
    // The steps of load(): the file's entries read and checked, the records a noted batch put
    // in the day's file dropped, what is no whole record set aside.
    struct Scan;
    bool scanFile(int fd, Scan* scan, QString* error) const;
    bool dropMerged(int fd, QString* error);
    bool setAsideBad(int fd, const Scan& scan, QString* error);

    QString path_;
    QString dayFileName_;
    const std::atomic<bool>* stop_;
    int fd_ = -1;
    qint64 length_ = 0;       // bytes of whole entries in the file
    std::size_t merged_ = 0;  // records at the file's start that are already in the day's file
    std::size_t inFile_ = 0;  // records in the file
    std::size_t pending_ = 0;
    std::vector<Span> spans_;
    SetAside setAside_;
    bool unsynced_ = false;
    bool wroteHeader_ = false;      // the file is one this object began, with its first line
    bool renamesUnsynced_ = false;  // see syncRenames()
    // The last load did not read the file whole: its records may be the only copy, so nothing is
    // written into it or cut from it.
    bool unread_ = false;
};

}  // namespace quvo::dailylog
