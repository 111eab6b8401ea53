#include "log/log_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <optional>
#include <string_view>

#include "files/atomic_file.hpp"
#include "files/safe_file.hpp"
#include "log/daily_log.hpp"

namespace quvo::dailylog {

namespace {

// No record comes near this; a length beyond it is damage, not a record to wait for.
constexpr qint64 kLongestEntry = 1 << 20;
// Read at a time while a journal is checked, and the most bytes of entries one span covers.
constexpr qint64 kBlockBytes = 1 << 20;
constexpr qint64 kSpanBytes = 1 << 20;

QByteArray headerFor(const QString& dayFileName) {
    return "Records of " + dayFileName.toLatin1() +
           " that are not in it yet, oldest first. The meter program moves them into it; leave "
           "this file where it is.\n";
}

QByteArray setAsideHeaderFor(const QString& dayFileName) {
    return "Entries of " + journalName(dayFileName).toLatin1() + " that are no whole record of " +
           dayFileName.toLatin1() +
           ", set aside by the meter program, each after a line \"X <bytes> <reason>\".\n";
}

QByteArray recordEntry(QByteArrayView record) {
    return "R " + QByteArray::number(record.size()) + "\n" + record.toByteArray() + "\n";
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What stands at one place of a journal's bytes.
struct Scanned {
    enum Kind { Record, Note, Bad, More } kind = More;
    std::size_t end = 0;  // past the entry, or past the bytes set aside
    std::string_view record;
    qint64 records = 0;  // of a note
    qint64 size = 0;
    QString reason;  // of bytes set aside
    // Bytes set aside that go on beyond `end`, in bytes still to come; `midLine`: `end` is not
    // where a line begins, so no entry can begin there either.
    bool piece = false;
    bool midLine = false;
};

// Where the next entry may begin after `from`: just past a line end that "R " or "M " follows.
// -1: none in the bytes; -2: a line end too near their end to tell.
std::ptrdiff_t nextEntry(std::string_view b, std::size_t from) {
    for (std::size_t p = b.find('\n', from); p != std::string_view::npos; p = b.find('\n', p + 1)) {
        if (p + 2 >= b.size()) {
            return -2;
        }
        if ((b[p + 1] == 'R' || b[p + 1] == 'M') && b[p + 2] == ' ') {
            return static_cast<std::ptrdiff_t>(p + 1);
        }
    }
    return -1;
}

// A decimal number of at most 18 digits that `stop` ends; advances `at` past it. Nothing when
// the bytes are not one, `more` when they end before it does.
std::optional<qint64> numberAt(std::string_view b, std::size_t& at, char stop, bool& more) {
    qint64 value = 0;
    const std::size_t begin = at;
    while (at < b.size() && isDigit(b[at]) && at - begin < 18) {
        value = value * 10 + (b[at] - '0');
        ++at;
    }
    if (at == b.size()) {
        more = true;
        return std::nullopt;
    }
    if (at == begin || b[at] != stop) {
        return std::nullopt;
    }
    ++at;
    return value;
}

class Scanner {
  public:
    Scanner(const QString& dayFileName, bool check) : day_(dayFileName), check_(check) {}

    // The entry at `at` of `b`; `ends`: the journal ends where `b` does. `midBad`: `at` is in
    // the middle of a line of bytes being set aside.
    Scanned at(std::string_view b, std::size_t at, bool ends, bool midBad = false) const {
        if (midBad) {
            return badTo(b, at, ends, QString());
        }
        if (b.size() - at < 2) {
            return ends ? badTo(b, at, true, QStringLiteral("cut short at the end of the journal"))
                        : Scanned{};
        }
        const char kind = b[at];
        if ((kind != 'R' && kind != 'M') || b[at + 1] != ' ') {
            return badTo(b, at, ends, QStringLiteral("not an entry of the journal"));
        }
        std::size_t next = at + 2;
        bool more = false;
        if (kind == 'M') {
            const std::optional<qint64> records = numberAt(b, next, ' ', more);
            const std::optional<qint64> size =
                records ? numberAt(b, next, '\n', more) : std::nullopt;
            if (more) {
                return ends ? cutShort(b, at) : Scanned{};
            }
            if (!size) {
                return badTo(b, at, ends, QStringLiteral("not an entry of the journal"));
            }
            Scanned s;
            s.kind = Scanned::Note;
            s.end = next;
            s.records = *records;
            s.size = *size;
            return s;
        }
        const std::optional<qint64> length = numberAt(b, next, '\n', more);
        if (more) {
            return ends ? cutShort(b, at) : Scanned{};
        }
        if (!length) {
            return badTo(b, at, ends, QStringLiteral("not an entry of the journal"));
        }
        if (*length > kLongestEntry) {
            return badTo(b, at, ends, QStringLiteral("longer than any record"));
        }
        const std::size_t end = next + static_cast<std::size_t>(*length);
        if (end + 1 > b.size()) {
            return ends ? cutShort(b, at) : Scanned{};
        }
        if (b[end] != '\n') {
            return badTo(b, at, ends, QStringLiteral("its length does not match its record"));
        }
        const std::string_view record = b.substr(next, end - next);
        if (check_) {
            const std::optional<QString> fault = recordFault(
                QByteArrayView(record.data(), static_cast<qsizetype>(record.size())), day_);
            if (fault) {
                return badTo(b, at, ends, *fault);
            }
        }
        Scanned s;
        s.kind = Scanned::Record;
        s.end = end + 1;
        s.record = record;
        return s;
    }

  private:
    // The bytes from `at` up to the next place where an entry may begin.
    static Scanned badTo(std::string_view b, std::size_t at, bool ends, QString reason) {
        const std::ptrdiff_t next = nextEntry(b, at);
        Scanned s;
        s.kind = Scanned::Bad;
        s.end = b.size();
        s.reason = std::move(reason);
        if (next >= 0) {
            s.end = static_cast<std::size_t>(next);
        } else if (!ends) {
            if (b.size() - at <= static_cast<std::size_t>(2 * kLongestEntry)) {
                return Scanned{};  // it may end in the bytes still to come
            }
            // Set aside a piece at a time, up to the last line end, where an entry may begin.
            const std::size_t lastLine = b.rfind('\n');
            s.piece = true;
            s.midLine = lastLine == std::string_view::npos || lastLine <= at;
            s.end = s.midLine ? b.size() : lastLine;
        }
        return s;
    }
    static Scanned cutShort(std::string_view b, std::size_t at) {
        Scanned s = badTo(b, at, true, QStringLiteral("cut short at the end of the journal"));
        if (s.end < b.size()) {
            s.reason = QStringLiteral("its length does not match its record");
        }
        return s;
    }

    QString day_;
    bool check_;
};

std::string_view viewOf(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The bytes from `offset` to `end` of a file; false with errno set when it reads short.
bool readAt(int fd, qint64 offset, qint64 end, QByteArray* bytes) {
    bytes->resize(static_cast<qsizetype>(end - offset));
    qsizetype done = 0;
    while (done < bytes->size()) {
        const ssize_t got = ::pread(fd, bytes->data() + done,
                                    static_cast<std::size_t>(bytes->size() - done), offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        done += got;
    }
    return true;
}

// The records of a span of whole, checked entries.
bool readSpanFrom(int fd, const Journal::Span& span, std::vector<QByteArray>* records) {
    QByteArray bytes;
    if (!readAt(fd, span.begin, span.end, &bytes)) {
        return false;
    }
    const Scanner scanner(QString(), false);
    const std::string_view b = viewOf(bytes);
    std::size_t at = 0;
    while (at < b.size()) {
        const Scanned s = scanner.at(b, at, true);
        if (s.kind == Scanned::Record) {
            records->emplace_back(s.record.data(), static_cast<qsizetype>(s.record.size()));
        } else if (s.kind != Scanned::Note) {
            errno = EIO;  // the file changed under the writer
            return false;
        }
        at = s.end;
    }
    return true;
}

// A file read a block at a time: `bytes` holds its bytes from `base` on.
class BlockReader {
  public:
    explicit BlockReader(int fd) : fd_(fd) {}

    QByteArray bytes;
    qint64 base = 0;
    bool ends = false;  // the last read found the file's end

    // One more block after the bytes held; false with `error` when the read fails.
    bool fill(QString* error) {
        const qsizetype had = bytes.size();
        bytes.resize(had + static_cast<qsizetype>(kBlockBytes));
        ssize_t got = 0;
        do {
            got =
                ::pread(fd_, bytes.data() + had, static_cast<std::size_t>(kBlockBytes), base + had);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            *error = safefile::errorText(errno);
            return false;
        }
        bytes.resize(had + got);
        ends = got == 0;
        return true;
    }
    // The bytes before `at` are done with.
    void drop(std::size_t at) {
        bytes.remove(0, static_cast<qsizetype>(at));
        base += static_cast<qint64>(at);
    }
    // Reads on until the file's first line, which says what it is, ends: `first` is where the
    // entries begin (0 when 4096 bytes hold no line end: no such line to pass over), nothing
    // when the file ends first.
    bool pastFirstLine(std::optional<std::size_t>* first, QString* error) {
        if (!fill(error)) {
            return false;
        }
        qsizetype lineEnd = bytes.indexOf('\n');
        while (lineEnd < 0 && !ends && bytes.size() < 4096) {
            if (!fill(error)) {
                return false;
            }
            lineEnd = bytes.indexOf('\n');
        }
        if (lineEnd < 0 && bytes.size() < 4096) {
            *first = std::nullopt;
        } else {
            *first = lineEnd < 0 ? 0 : static_cast<std::size_t>(lineEnd) + 1;
        }
        return true;
    }

  private:
    int fd_;
};

// The records of a batch that a note says go into the day's file once it is `size` long.
struct NotedBatch {
    qint64 records;
    qint64 size;
};

// How many of a journal's `records` the newest noted batch that the day's file shows to be in
// put there: its length is what it would be with them, and a batch whose rename never happened
// leaves it shorter.
std::size_t newestBatchIn(const std::vector<NotedBatch>& notes, qint64 dayFileSize,
                          std::size_t records) {
    for (auto note = notes.rbegin(); note != notes.rend(); ++note) {
        if (note->size == dayFileSize && note->records <= static_cast<qint64>(records)) {
            return static_cast<std::size_t>(note->records);
        }
    }
    return 0;
}

// Bytes between `begin` and `end` of a journal that are no whole entry, and why.
struct BadBytes {
    qint64 begin;
    qint64 end;
    QString reason;
};

}  // namespace

QString journalName(const QString& dayFileName) {
    QString name = dayFileName;
    if (name.endsWith(QStringLiteral(".csv"))) {
        name.chop(4);
    }
    return name + QStringLiteral(".journal");
}

QString setAsideName(const QString& dayFileName) {
    return journalName(dayFileName) + QStringLiteral(".bad");
}

JournalContent readJournal(QByteArrayView bytes, qint64 dayFileSize, const QString& dayFileName) {
    JournalContent content;
    const std::string_view b(bytes.data(), static_cast<std::size_t>(bytes.size()));
    const std::size_t firstLine = b.find('\n');
    if (firstLine == std::string_view::npos) {
        return content;  // cut short before its first line ended: nothing in it yet
    }
    const Scanner scanner(dayFileName, true);
    std::vector<QByteArray> records;
    std::vector<NotedBatch> notes;
    for (std::size_t at = firstLine + 1; at < b.size();) {
        const Scanned s = scanner.at(b, at, true);
        if (s.kind == Scanned::Record) {
            records.emplace_back(s.record.data(), static_cast<qsizetype>(s.record.size()));
        } else if (s.kind == Scanned::Note) {
            notes.push_back({s.records, s.size});
        } else {
            ++content.setAside;
        }
        at = s.end;
    }
    content.merged = newestBatchIn(notes, dayFileSize, records.size());
    content.pending.assign(
        std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(content.merged)),
        std::make_move_iterator(records.end()));
    return content;
}

Journal::Journal(QString path, QString dayFileName, const std::atomic<bool>* stop)
    : path_(std::move(path)), dayFileName_(std::move(dayFileName)), stop_(stop) {}

Journal::~Journal() {
    close();
}

void Journal::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    unsynced_ = false;  // sync() has nothing to flush any more
}

// What load() finds in a journal, entry by entry.
struct Journal::Scan {
    std::vector<Span> spans;
    std::vector<NotedBatch> notes;
    std::vector<BadBytes> bad;
    std::size_t records = 0;  // whole records
    qint64 fileSize = 0;
    bool inPiece = false;  // the last bytes set aside go on

    // The entry `s`, which lies from `begin` to `end` of the file.
    void take(const Scanned& s, qint64 begin, qint64 end) {
        const bool follows = !spans.empty() && spans.back().end == begin;
        if (s.kind == Scanned::Record) {
            ++records;
            if (follows && spans.back().end - spans.back().begin < kSpanBytes) {
                spans.back().end = end;
                ++spans.back().records;
            } else {
                spans.push_back({begin, end, 1});
            }
        } else if (s.kind == Scanned::Note) {
            notes.push_back({s.records, s.size});
            if (follows) {
                spans.back().end = end;
            }
        } else if (inPiece) {
            bad.back().end = end;  // the rest of the bytes set aside before
        } else {
            bad.push_back({begin, end, s.reason});
        }
        inPiece = s.piece;
    }
};

bool Journal::load(qint64 dayFileSize, QString* error) {
    close();
    wroteHeader_ = false;
    spans_.clear();
    pending_ = merged_ = inFile_ = 0;
    length_ = 0;
    setAside_ = {};
    removeLeftovers(path_);
    const safefile::Found found = safefile::look(path_);
    unread_ = found.kind != safefile::Kind::Missing;
    if (!unread_) {
        return true;
    }
    const int fd = safefile::openForReading(path_, error);
    if (fd < 0) {
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    Scan scan;
    if (!scanFile(fd, &scan, error)) {
        return false;
    }
    spans_ = std::move(scan.spans);
    merged_ = newestBatchIn(scan.notes, dayFileSize, scan.records);
    if (!dropMerged(fd, error)) {
        return false;
    }
    inFile_ = scan.records;
    pending_ = scan.records - merged_;
    length_ = scan.fileSize;
    unread_ = false;
    return scan.bad.empty() || setAsideBad(fd, scan, error);
}

bool Journal::scanFile(int fd, Scan* scan, QString* error) const {
    BlockReader reader(fd);
    std::optional<std::size_t> first;
    if (!reader.pastFirstLine(&first, error)) {
        return false;
    }
    if (!first) {
        return true;  // cut short before its first line ended: nothing in it yet
    }
    const Scanner scanner(dayFileName_, true);
    std::size_t at = *first;
    bool midLine = false;
    for (;;) {
        if (stopped()) {
            *error = QStringLiteral("stopped");
            return false;
        }
        const QByteArray& buffer = reader.bytes;
        if (at == static_cast<std::size_t>(buffer.size()) && reader.ends) {
            break;
        }
        const Scanned s = at == static_cast<std::size_t>(buffer.size())
                              ? Scanned{}
                              : scanner.at(viewOf(buffer), at, reader.ends, midLine);
        if (s.kind == Scanned::More) {
            reader.drop(at);
            at = 0;
            if (!reader.fill(error)) {
                return false;
            }
            continue;
        }
        scan->take(s, reader.base + static_cast<qint64>(at),
                   reader.base + static_cast<qint64>(s.end));
        midLine = s.midLine;
        at = s.end;
    }
    scan->fileSize = reader.base + reader.bytes.size();
    return true;
}

bool Journal::dropMerged(int fd, QString* error) {
    for (std::size_t skip = merged_; skip > 0 && !spans_.empty();) {
        Span& first = spans_.front();
        if (first.records <= skip) {
            skip -= first.records;
            spans_.erase(spans_.begin());
            continue;
        }
        QByteArray bytes;
        if (!readAt(fd, first.begin, first.end, &bytes)) {
            *error = safefile::errorText(errno);
            return false;
        }
        const Scanner plain(QString(), false);
        std::size_t in = 0;
        for (std::size_t seen = 0; seen < skip;) {
            const Scanned s = plain.at(viewOf(bytes), in, true);
            seen += s.kind == Scanned::Record ? 1 : 0;
            in = s.end;
        }
        first.begin += static_cast<qint64>(in);
        first.records -= skip;
        skip = 0;
    }
    return true;
}

bool Journal::setAsideBad(int fd, const Scan& scan, QString* error) {
    const std::vector<BadBytes>& bad = scan.bad;
    // Set aside first, then taken out of the journal: a stop between the two sets them aside
    // twice at worst, never loses them.
    const int out = openSetAside();
    bool kept = out >= 0;
    for (const BadBytes& b : bad) {
        if (!kept) {
            break;
        }
        kept = safefile::writeAll(
            out, "X " + QByteArray::number(b.end - b.begin) + " " + b.reason.toUtf8() + "\n");
        for (qint64 from = b.begin; kept && from < b.end; from += kBlockBytes) {
            QByteArray piece;
            kept = readAt(fd, from, std::min(b.end, from + kBlockBytes), &piece) &&
                   safefile::writeAll(out, piece);
        }
        kept = kept && safefile::writeAll(out, "\n");
    }
    kept = kept && ::fdatasync(out) == 0;
    if (out >= 0) {
        ::close(out);
    }
    const bool onlyTheTail = bad.size() == 1 && bad.front().end == scan.fileSize;
    if (onlyTheTail) {
        // What a power cut left of the last entry: new entries go after the last whole one.
        const int cut =
            ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (cut < 0 || ::ftruncate(cut, bad.front().begin) != 0) {
            *error = safefile::errorText(errno);
            if (cut >= 0) {
                ::close(cut);
            }
            return false;
        }
        ::close(cut);
        length_ = bad.front().begin;
    } else if (kept) {
        // The rewrite leaves the notes out: the renames they stood for, which the copy that
        // wrote them may not have flushed, go to the disk first.
        QString why;
        if (safefile::syncFolderOf(path_)) {
            (void)rewrite(fd, &why);  // should it fail, the same entries are set aside next time
        }
    }
    if (kept) {
        setAside_ = {bad.size(), bad.front().reason};
    }
    return true;
}

int Journal::openSetAside() const {
    const int out = ::open(QFile::encodeName(path_ + QStringLiteral(".bad")).constData(),
                           O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st {};
    if (out >= 0 && ::fstat(out, &st) == 0 && st.st_size == 0 &&
        !safefile::writeAll(out, setAsideHeaderFor(dayFileName_))) {
        ::close(out);
        return -1;
    }
    return out;
}

bool Journal::setAsideRecord(QByteArrayView record, const QString& reason, QString* error) const {
    const int out = openSetAside();
    const bool kept = out >= 0 && safefile::writeAll(out, "X " + QByteArray::number(record.size()) +
                                                              " " + reason.toUtf8() + "\n" +
                                                              record.toByteArray() + "\n");
    if (!kept) {
        *error = safefile::errorText(errno);
    }
    if (out >= 0) {
        ::close(out);
    }
    return kept;
}

bool Journal::rewrite(int from, QString* error) {
    safefile::Replacement fresh(path_);
    if (!fresh.open()) {
        *error = fresh.error();
        return false;
    }
    std::vector<Span> spans;
    qint64 at = 0;
    const QByteArray header = headerFor(dayFileName_);
    if (pending_ > 0) {
        if (!fresh.write(header)) {
            *error = fresh.error();
            return false;
        }
        at = header.size();
    }
    for (const Span& span : spans_) {
        std::vector<QByteArray> records;
        if (!readSpanFrom(from, span, &records)) {
            *error = safefile::errorText(errno);
            return false;
        }
        QByteArray entries;
        for (const QByteArray& record : records) {
            entries += recordEntry(record);
        }
        if (!fresh.write(entries)) {
            *error = fresh.error();
            return false;
        }
        spans.push_back({at, at + entries.size(), records.size()});
        at += entries.size();
    }
    removeLeftovers(path_);
    if (!fresh.commit()) {
        *error = fresh.error();
        return false;
    }
    spans_ = std::move(spans);
    length_ = at;
    merged_ = 0;
    inFile_ = pending_;
    return true;
}

bool Journal::readSpan(const Span& span, std::vector<QByteArray>* records, QString* error) const {
    // The file being appended to is read through its own descriptor: the records are the ones
    // this journal wrote, without an open of its path per batch.
    if (fd_ >= 0) {
        const bool ok = readSpanFrom(fd_, span, records);
        if (!ok) {
            *error = safefile::errorText(errno);
        }
        return ok;
    }
    const int fd = safefile::openForReading(path_, error);
    if (fd < 0) {
        return false;
    }
    const bool ok = readSpanFrom(fd, span, records);
    if (!ok) {
        *error = safefile::errorText(errno);
    }
    ::close(fd);
    return ok;
}

bool Journal::openForAppend(QString* error) {
    if (fd_ >= 0) {
        return true;
    }
    // A journal kept from an earlier batch is not made again should it be gone: a fresh one
    // begins instead.
    const bool wasKept = kept();
    const QByteArray native = QFile::encodeName(path_);
    fd_ = ::open(native.constData(),
                 O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (wasKept ? 0 : O_CREAT), 0666);
    if (fd_ < 0 && wasKept && errno == ENOENT) {
        syncRenames();
        restart();
        fd_ =
            ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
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
    if (wasKept && st.st_size < length_) {
        // Cut short meanwhile: its records are in the day's file, as its notes said.
        syncRenames();
        restart();
    }
    if (st.st_size != length_ && ::ftruncate(fd_, length_) != 0) {
        *error = safefile::errorText(errno);
        close();
        return false;
    }
    return true;
}

bool Journal::append(const QByteArray& record, QString* error) {
    if (unread_) {
        *error = QStringLiteral("its journal could not be read, and is kept as it is");
        return false;
    }
    if (!openForAppend(error)) {
        return false;
    }
    const bool starts = length_ == 0;
    const QByteArray header = starts ? headerFor(dayFileName_) : QByteArray();
    const QByteArray entry = header + recordEntry(record);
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
    const qint64 begin = length_ + header.size();
    const qint64 end = length_ + entry.size();
    if (!spans_.empty() && spans_.back().end == begin &&
        spans_.back().end - spans_.back().begin < kSpanBytes) {
        spans_.back().end = end;
        ++spans_.back().records;
    } else {
        spans_.push_back({begin, end, 1});
    }
    length_ = end;
    ++inFile_;
    ++pending_;
    unsynced_ = true;
    wroteHeader_ = wroteHeader_ || starts;
    return true;
}

bool Journal::sync(QString* error) {
    if (fd_ >= 0 && ::fdatasync(fd_) != 0) {
        *error = safefile::errorText(errno);
        return false;
    }
    unsynced_ = false;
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
    unsynced_ = false;  // the records before the note went to the disk with it
    return true;
}

bool Journal::removeIfDone(QString* error) {
    if (!kept()) {
        return true;
    }
    close();
    if (!syncRenames(error)) {
        return false;  // its notes stand until the renames they cover are on the disk
    }
    if (::unlink(QFile::encodeName(path_).constData()) != 0 && errno != ENOENT) {
        *error = safefile::errorText(errno);
        return false;
    }
    restart();
    return true;
}

bool Journal::removeIfEmpty(const QString& dayFilePath, QString* error) {
    if (fd_ >= 0 || pending_ != 0 || length_ == 0) {
        return true;
    }
    // The day's file as it now is holds every record the journal noted: it goes to the disk,
    // and its name with it, before the journal that would put them in again is gone.
    const QByteArray day = QFile::encodeName(dayFilePath);
    const int fd = ::open(day.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return true;  // no day's file to trust it to: the journal stays
    }
    const bool synced = ::fsync(fd) == 0;
    const int why = errno;
    ::close(fd);
    // Should the disk not take them, the journal stays, and the next start tries again.
    if (!synced || !safefile::syncFolderOf(path_) ||
        ::unlink(QFile::encodeName(path_).constData()) != 0) {
        *error = safefile::errorText(synced ? errno : why);
        return false;
    }
    restart();
    return true;
}

bool Journal::syncRenames(QString* error) {
    if (!renamesUnsynced_) {
        return true;
    }
    // The journal and the day's file share their folder.
    if (!safefile::syncFolderOf(path_)) {
        if (error != nullptr) {
            *error = safefile::errorText(errno);
        }
        return false;
    }
    renamesUnsynced_ = false;
    return true;
}

void Journal::restart() {
    spans_.clear();
    length_ = 0;
    merged_ = inFile_ = 0;
    wroteHeader_ = false;
}

bool Journal::keepsAfter(const std::vector<Span>& batch, qint64 keepBelow) const {
    std::size_t records = 0;
    for (const Span& done : batch) {
        records += done.records;
    }
    return pending_ <= records && wroteHeader_ && length_ < keepBelow;
}

bool Journal::dropBatch(const std::vector<Span>& batch, qint64 keepBelow, bool renameSynced,
                        QString* error) {
    const bool keep = keepsAfter(batch, keepBelow);
    // A rename flushed with its folder takes every earlier one of the folder with it.
    renamesUnsynced_ = !renameSynced;
    // The batch's spans lead; the last may have grown by records that came since.
    for (const Span& done : batch) {
        if (spans_.empty()) {
            break;
        }
        Span& first = spans_.front();
        pending_ -= std::min(pending_, done.records);
        merged_ += done.records;
        if (first.end == done.end) {
            spans_.erase(spans_.begin());
        } else {
            first.begin = done.end;
            first.records -= done.records;
        }
    }
    close();
    if (keep) {
        // Every record in it is in the day's file, as its last note says: it stays for the next
        // record, with no file made and removed for each.
        spans_.clear();
        return true;
    }
    if (!syncRenames(error)) {
        // The folder did not reach the disk: the journal stays as it is, its notes saying which
        // of its records the day's file holds, and the records that came since still pending.
        return false;
    }
    wroteHeader_ = false;
    const QByteArray native = QFile::encodeName(path_);
    if (pending_ == 0) {
        if (::unlink(native.constData()) != 0) {
            // Kept, but empty: the next record starts it afresh.
            const int fd = ::open(native.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                (void)::ftruncate(fd, 0);
                ::close(fd);
            }
        }
        spans_.clear();
        length_ = 0;
        merged_ = inFile_ = 0;
        return true;
    }
    // Records came in while the batch was written: a fresh journal with those alone. Should that
    // fail, the note of the batch in the old one still tells which records are in.
    QString why;
    const int fd = safefile::openForReading(path_, &why);
    if (fd >= 0) {
        (void)rewrite(fd, &why);
        ::close(fd);
    }
    return true;
}

}  // namespace quvo::dailylog
