#include "log/log_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <optional>

#include "files/atomic_file.hpp"
#include "files/safe_file.hpp"

namespace quvo::dailylog {

namespace {

QByteArray headerFor(const QString& dayFileName) {
    return "Records of " + dayFileName.toLatin1() +
           " that are not in it yet, oldest first. The meter program moves them into it; leave "
           "this file where it is.\n";
}

QByteArray recordEntry(const QByteArray& record) {
    return "R " + QByteArray::number(record.size()) + "\n" + record + "\n";
}

// A decimal number ending at `stop`; nothing when the bytes are not one.
std::optional<qint64> numberAt(const QByteArray& bytes, qsizetype& at, char stop) {
    qint64 value = 0;
    const qsizetype begin = at;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - begin < 18) {
        value = value * 10 + (bytes[at] - '0');
        ++at;
    }
    if (at == begin || at >= bytes.size() || bytes[at] != stop) {
        return std::nullopt;
    }
    ++at;
    return value;
}

struct Parsed {
    std::vector<QByteArray> records;
    struct Batch {
        qint64 records;
        qint64 size;
    };
    std::vector<Batch> batches;
    qsizetype length = 0;  // of the whole entries, first line included
};

Parsed parse(const QByteArray& bytes) {
    Parsed p;
    const qsizetype firstLine = bytes.indexOf('\n');
    if (firstLine < 0) {
        return p;  // cut short before its first line ended: nothing in it yet
    }
    qsizetype at = firstLine + 1;
    p.length = at;
    while (at + 2 <= bytes.size() && bytes[at + 1] == ' ') {
        const char kind = bytes[at];
        qsizetype next = at + 2;
        if (kind == 'R') {
            const std::optional<qint64> size = numberAt(bytes, next, '\n');
            if (!size || next + *size + 1 > bytes.size() || bytes[next + *size] != '\n') {
                break;
            }
            p.records.push_back(bytes.mid(next, *size));
            next += *size + 1;
        } else if (kind == 'M') {
            const std::optional<qint64> records = numberAt(bytes, next, ' ');
            const std::optional<qint64> size = records ? numberAt(bytes, next, '\n') : std::nullopt;
            if (!size) {
                break;
            }
            p.batches.push_back({*records, *size});
        } else {
            break;
        }
        at = next;
        p.length = at;
    }
    return p;
}

}  // namespace

QString journalName(const QString& dayFileName) {
    QString name = dayFileName;
    if (name.endsWith(QStringLiteral(".csv"))) {
        name.chop(4);
    }
    return name + QStringLiteral(".journal");
}

JournalContent readJournal(const QByteArray& bytes, qint64 dayFileSize) {
    Parsed p = parse(bytes);
    JournalContent content;
    // The newest noted batch that the day's file shows to be in: its length is what it would
    // be with them, and a batch whose rename never happened leaves it shorter.
    for (auto batch = p.batches.rbegin(); batch != p.batches.rend(); ++batch) {
        if (batch->size == dayFileSize && batch->records <= static_cast<qint64>(p.records.size())) {
            content.merged = static_cast<std::size_t>(batch->records);
            break;
        }
    }
    content.pending.assign(
        std::make_move_iterator(p.records.begin() + static_cast<std::ptrdiff_t>(content.merged)),
        std::make_move_iterator(p.records.end()));
    content.length = p.length;
    return content;
}

Journal::Journal(QString path, QString dayFileName)
    : path_(std::move(path)), dayFileName_(std::move(dayFileName)) {}

Journal::~Journal() {
    close();
}

void Journal::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Journal::load(qint64 dayFileSize, QString* error) {
    close();
    pending_.clear();
    merged_ = inFile_ = 0;
    length_ = 0;
    removeLeftovers(path_);
    const safefile::Found found = safefile::look(path_);
    if (found.kind == safefile::Kind::Missing) {
        return true;
    }
    QByteArray bytes;
    if (!safefile::readWhole(path_, &bytes, error)) {
        return false;
    }
    JournalContent content = readJournal(bytes, dayFileSize);
    merged_ = content.merged;
    inFile_ = content.merged + content.pending.size();
    length_ = content.length;
    pending_.assign(std::make_move_iterator(content.pending.begin()),
                    std::make_move_iterator(content.pending.end()));
    if (length_ < bytes.size()) {
        // An entry cut short by a kill; new ones go after the last whole one.
        const int fd =
            ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, length_) != 0) {
            *error = safefile::errorText(errno);
            if (fd >= 0) {
                ::close(fd);
            }
            return false;
        }
        ::close(fd);
    }
    return true;
}

bool Journal::openForAppend(QString* error) {
    if (fd_ >= 0) {
        return true;
    }
    fd_ = ::open(QFile::encodeName(path_).constData(),
                 O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        *error = errno == ELOOP ? QStringLiteral("its journal is a symbolic link")
                                : QStringLiteral("the folder takes no new file: ") +
                                      safefile::errorText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("its journal is not a regular file");
        close();
        return false;
    }
    if (st.st_size != length_ && ::ftruncate(fd_, length_) != 0) {
        *error = safefile::errorText(errno);
        close();
        return false;
    }
    return true;
}

bool Journal::append(const QByteArray& record, QString* error) {
    if (!openForAppend(error)) {
        return false;
    }
    const QByteArray entry =
        (length_ == 0 ? headerFor(dayFileName_) : QByteArray()) + recordEntry(record);
    if (!safefile::writeAll(fd_, entry)) {
        *error = safefile::errorText(errno);
        if (inFile_ == 0) {
            // Nothing of value in it: no file is left behind by a record that did not fit.
            close();
            ::unlink(QFile::encodeName(path_).constData());
            length_ = 0;
        } else {
            (void)::ftruncate(fd_, length_);
        }
        return false;
    }
    length_ += entry.size();
    ++inFile_;
    pending_.push_back(record);
    return true;
}

bool Journal::sync(QString* error) {
    if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
        *error = safefile::errorText(errno);
        return false;
    }
    return true;
}

bool Journal::noteBatch(std::size_t count, qint64 resultingSize, QString* error) {
    if (!openForAppend(error)) {
        return false;
    }
    const QByteArray note = "M " + QByteArray::number(static_cast<qint64>(merged_ + count)) + " " +
                            QByteArray::number(resultingSize) + "\n";
    if (!safefile::writeAll(fd_, note) || ::fdatasync(fd_) != 0) {
        *error = safefile::errorText(errno);
        (void)::ftruncate(fd_, length_);
        return false;
    }
    length_ += note.size();
    return true;
}

void Journal::dropBatch(std::size_t count) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    merged_ += count;
    close();
    const QByteArray native = QFile::encodeName(path_);
    if (pending_.empty()) {
        if (::unlink(native.constData()) != 0) {
            // Kept, but empty: the next record starts it afresh.
            const int fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                (void)::ftruncate(fd, 0);
                ::close(fd);
            }
        }
        length_ = 0;
        merged_ = inFile_ = 0;
        return;
    }
    // Records came in while the batch was written: a fresh journal with those alone. Should that
    // fail, the note of the batch in the old one still tells which records are in.
    QByteArray content = headerFor(dayFileName_);
    for (const QByteArray& record : pending_) {
        content += recordEntry(record);
    }
    removeLeftovers(path_);
    safefile::Replacement fresh(path_);
    if (fresh.open() && fresh.write(content) && fresh.commit()) {
        length_ = content.size();
        merged_ = 0;
        inFile_ = pending_.size();
    }
}

}  // namespace quvo::dailylog
