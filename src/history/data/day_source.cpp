#include "history/data/day_source.hpp"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <utility>

#include "log/log_journal.hpp"

namespace quvo::history {

namespace {

constexpr qsizetype kHeaderSize = static_cast<qsizetype>(kHeader.size());
// Enough bytes to hold several whole records: the check that the old records are still in place.
constexpr qsizetype kProbe = 4096;

bool startsWithHeader(QByteArrayView bytes) {
    return bytes.size() >= kHeaderSize &&
           bytes.first(kHeaderSize) == QByteArrayView(kHeader.data(), kHeaderSize);
}

DaySource::Update failed(QString error) {
    DaySource::Update update;
    update.change = DaySource::Change::Failed;
    update.error = std::move(error);
    return update;
}

}  // namespace

DaySource::DaySource(QString path) : path_(std::move(path)) {
    journalPath_ = dailylog::journalName(path_);
}

DaySource::Update DaySource::refresh() {
    const qint64 oldSize = size_;
    Update update = refreshFile();
    // What the journal holds beyond the file depends on the file's length too.
    const QFileInfo journal(journalPath_);
    const qint64 journalSize = journal.exists() ? journal.size() : -1;
    const QDateTime journalModified = journal.exists() ? journal.lastModified() : QDateTime();
    if (update.change == Change::Failed) {
        return update;
    }
    if (size_ != oldSize || journalSize != journalSize_ || journalModified != journalModified_) {
        journalSize_ = journalSize;
        journalModified_ = journalModified;
        update.journalChanged = true;
        update.journal = journalSize >= 0 ? readJournal() : std::vector<Reading>{};
    }
    return update;
}

std::vector<Reading> DaySource::readJournal() {
    std::vector<Reading> readings;
    QFile file(journalPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        return readings;
    }
    const QByteArray bytes = file.readAll();
    // Read by the log's own rule: an entry cut short (the recorder killed while writing it), or
    // one that is no record of this day's file (another day's date), is none of its records.
    const dailylog::JournalContent content = dailylog::readJournal(bytes, size_, path_);
    Skipped ignored;  // the journal is the recorder's own file, not one to tell the user about
    for (const QByteArray& record : content.pending) {
        parseLines(record, 1, readings, ignored);
    }
    return readings;
}

DaySource::Update DaySource::refreshFile() {
    const QFileInfo info(path_);
    if (!info.exists()) {
        size_ = -1;
        return failed(QStringLiteral("no such file"));
    }
    const qint64 size = info.size();
    const QDateTime modified = info.lastModified();
    if (size == size_ && modified == modified_) {
        return {};
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        size_ = -1;
        return failed(file.errorString());
    }
    // A file that only grew under its header: read the header, the new bytes and the old head,
    // then the old tail, and compare. Anything else is read whole.
    const qint64 grown = size - size_;
    if (size_ >= kHeaderSize && grown > 0 && !head_.isEmpty()) {
        const QByteArray front = file.read(kHeaderSize + grown + head_.size());
        bool sameTail = false;
        if (file.seek(size - tail_.size())) {
            sameTail = file.read(tail_.size()) == tail_;
        }
        if (sameTail && front.size() == kHeaderSize + grown + head_.size() &&
            startsWithHeader(front) && front.sliced(kHeaderSize + grown) == head_) {
            // The new bytes begin with the line end that closes the header line: each record
            // goes in as CR LF and its fields.
            Update update;
            update.change = Change::Appended;
            parseLines(QByteArrayView(front).sliced(kHeaderSize, grown), 1, update.readings,
                       update.skipped);
            std::reverse(update.readings.begin(), update.readings.end());
            size_ = size;
            modified_ = modified;
            head_ = front.sliced(kHeaderSize, std::min(kProbe, front.size() - kHeaderSize));
            // The lines skipped before move down by the number of new lines.
            if (skipped_.count > 0) {
                skipped_.firstLine += QByteArrayView(front).sliced(kHeaderSize, grown).count('\n');
            }
            skipped_.add(update.skipped);
            return update;
        }
        if (!file.seek(0)) {
            return failed(file.errorString());
        }
    }
    return readWhole(file, size, modified);
}

DaySource::Update DaySource::readWhole(QFile& file, qint64 size, const QDateTime& modified) {
    constexpr qint64 kBlock = 1 << 20;
    Update update;
    update.change = Change::Replaced;
    update.readings.reserve(static_cast<std::size_t>(size / 80 + 1));
    QByteArray front;  // the header and the head of the records
    QByteArray back;   // the last bytes read
    QByteArray pending;
    std::int64_t line = 1;
    qint64 total = 0;
    for (;;) {
        const QByteArray block = file.read(kBlock);
        if (block.isEmpty()) {
            break;
        }
        total += block.size();
        if (front.size() < kHeaderSize + kProbe) {
            front.append(block.first(std::min(block.size(), kHeaderSize + kProbe - front.size())));
        }
        back = (back + block.right(kProbe)).right(kProbe);
        pending.append(block);
        // Whole lines now; a line cut by the block's end waits for the next block.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end >= 0) {
            line = parseLines(QByteArrayView(pending).first(end + 1), line, update.readings,
                              update.skipped);
            pending.remove(0, end + 1);
        }
    }
    if (file.error() != QFileDevice::NoError) {
        size_ = -1;
        return failed(file.errorString());
    }
    parseLines(pending, line, update.readings, update.skipped);
    orderOldestFirst(update.readings);
    adoptWholeRead(total, modified, front, back, update.skipped);
    return update;
}

void DaySource::adoptWholeRead(qint64 size, const QDateTime& modified, const QByteArray& front,
                               const QByteArray& back, const Skipped& skipped) {
    static_assert(kFrontBytes == kHeaderSize + kProbe && kBackBytes == kProbe);
    size_ = size;
    modified_ = modified;
    skipped_ = skipped;
    if (startsWithHeader(front)) {
        const qsizetype body = size - kHeaderSize;
        head_ = front.sliced(kHeaderSize, std::min(kProbe, front.size() - kHeaderSize));
        tail_ = back.right(std::min(kProbe, body));
    } else {
        // Records of a file without its header went in at its end, not under a header.
        head_.clear();
        tail_.clear();
    }
}

}  // namespace quvo::history
