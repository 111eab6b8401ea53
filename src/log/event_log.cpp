/*
 * Writes the day's events as JSON lines and reads them back. An EventLine collects one object's
 * keys and yields its line; EventFiles appends that line to the file, queues it if the file does
 * not take it, and remembers the path until sync() flushes it. All reading goes through
 * parseEvent, which drops lines that are not whole events, whether the bytes come from memory, a
 * scan that can resume at an offset, or a single line read again. presenceChangeOf then picks out
 * the events that tell whether the meter was there.
 */
#include "log/event_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cstdlib>

#include "files/line_reader.hpp"
#include "files/safe_file.hpp"
#include "log/daily_log.hpp"

namespace quvo::dailylog {

QString eventsFileName(const LocalTime& time) {
    return eventsNameFor(fileName(time));
}

QString eventsNameFor(const QString& dayFileName) {
    return besideDayFile(dayFileName, QLatin1String(".events"));
}

// The object is opened here and left open, so "time" and "event" stand before the keys that the
// chained calls add.
EventLine::EventLine(const LocalTime& time, std::string_view event)
    : time_(time), out_(json::Escapes::Unicode) {
    out_.object().key("time").text(QLatin1String(isoTime(time, localUtcOffset(time))));
    out_.key("event").text(QString::fromUtf8(event.data(), static_cast<qsizetype>(event.size())));
}

EventLine& EventLine::text(std::string_view key, const QString& value) {
    out_.key(key).text(value);
    return *this;
}

EventLine& EventLine::integer(std::string_view key, qint64 value) {
    out_.key(key).integer(value);
    return *this;
}

EventLine& EventLine::number(std::string_view key, double value) {
    // Fifteen significant digits are as many as a double keeps of any decimal number, so a value
    // like 0.1 does not come out with stray digits at its end.
    out_.key(key).raw(json::significant(value, 15));
    return *this;
}

EventLine& EventLine::json(std::string_view key, const QByteArray& value) {
    // The bytes go in unchecked: they must be one complete JSON value without a line break, or
    // parseEvent will drop the whole line.
    out_.key(key).raw(value);
    return *this;
}

QByteArray EventLine::line() const {
    // The closing brace goes onto a copy, so this object stays open: more keys can follow, and
    // line() can be called again.
    json::Writer whole = out_;
    return whole.end().takeLine();
}

namespace {
// Lines kept while their file takes none: a few hours of news at most, never the disk's worth.
constexpr std::size_t kWaitingLines = 256;
}  // namespace

// Flushes what reached a file. Lines still waiting are not tried here and end with the object, so
// call retry() first if they matter.
EventFiles::~EventFiles() {
    sync();
}

bool EventFiles::append(const QString& path, const QByteArray& line, QString* error, bool wait) {
    // Waiting lines go first to keep the order of events. While one of them fails, the new line is
    // not tried either, even if it is for another file. `error` must not be null.
    if (retry(error) && appendNow(path, line, error)) {
        return true;
    }
    // With 256 lines waiting the new one is dropped and the older ones stay. The result is false
    // whether the line was queued or dropped, so a caller that let it wait must not append it
    // again.
    if (wait && waiting_.size() < kWaitingLines) {
        waiting_.push_back({path, line});
    }
    return false;
}

bool EventFiles::retry(QString* error) {
    while (!waiting_.empty()) {
        // A line leaves the queue after its write succeeded, so a failure keeps it and those
        // behind it in order for the next try.
        if (!appendNow(waiting_.front().path, waiting_.front().line, error)) {
            return false;
        }
        waiting_.pop_front();
    }
    return true;
}

void EventFiles::forget() {
    unsynced_.clear();
}

bool EventFiles::appendNow(const QString& path, const QByteArray& line, QString* error) {
    // Reading is needed for the look at the last byte below. O_APPEND puts the write at the file's
    // current end, and O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = safefile::errorText(errno);
        return false;
    }
    // A line cut short by a kill stays a line of its own, which readers leave out; so the new
    // line goes out in the same write as the line end that ends it.
    struct stat st {};
    // Starting from a line end means that an empty file, or one whose last byte cannot be read,
    // gets no extra one.
    char last = '\n';
    QByteArray out = line;
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        out.prepend('\n');
    }
    const bool ok = safefile::writeAll(fd, out);
    // Kept before close(), which may change errno. A write that failed partway leaves a torn line,
    // which the next append to this file ends.
    const int why = errno;
    ::close(fd);
    if (!ok) {
        *error = safefile::errorText(why);
        return false;
    }
    // A set, so many lines appended to one file cost a single flush.
    unsynced_.insert(path);
    return true;
}

bool EventFiles::sync(QString* failedPath, QString* error) {
    bool all = true;
    for (const QString& path : unsynced_) {
        // The descriptor that wrote is long closed; fdatasync() works on the file's data, so a new
        // read-only one does.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
        const int why = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        // The first failure in path order is the one reported; the loop goes on to flush the rest.
        if (!synced && all) {
            all = false;
            if (failedPath != nullptr) {
                *failedPath = path;
            }
            if (error != nullptr) {
                *error = safefile::errorText(why);
            }
        }
    }
    // Emptied after failures too: a file that failed is not flushed again until another line is
    // appended to it.
    unsynced_.clear();
    return all;
}

std::optional<Event> parseEvent(const QByteArray& bytes) {
    const QByteArray line = bytes.trimmed();
    if (line.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    QJsonObject object = doc.object();
    LocalTime time;
    QString event = object.value(QLatin1String("event")).toString();
    // toString() gives an empty string for a missing key and for a value that is no string, so
    // both are refused here.
    if (event.isEmpty() || !parseIsoTime(object.value(QLatin1String("time")).toString(), &time)) {
        return std::nullopt;
    }
    return Event{time.wallMilliseconds(), time.utcMs, std::move(event), std::move(object)};
}

std::vector<Event> readEvents(const QByteArray& bytes) {
    std::vector<Event> events;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        // The last line may lack its "\n". For "a\nb" the second round gets end = 3 and from = 4,
        // which ends the loop.
        if (end < 0) {
            end = bytes.size();
        }
        std::optional<Event> e = parseEvent(bytes.mid(from, end - from));
        from = end + 1;
        if (e) {
            events.push_back(std::move(*e));
        }
    }
    return events;
}

std::vector<Event> readEventsFile(const QString& path) {
    std::vector<Event> events;
    scanEventsFile(path, 0, [&](Event&& e, qint64, bool) { events.push_back(std::move(e)); });
    return events;
}

EventScan scanEventsFile(const QString& path, qint64 from,
                         const std::function<void(Event&&, qint64, bool)>& each) {
    EventScan scan;
    QFile file(path);
    // On failure `end` stays 0 whatever `from` was, so look at `opened` before resuming from
    // `end`.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) {
        return scan;
    }
    scan.opened = true;
    scan.end = from;
    LineReader reader(file, kMaxEventLine);
    QByteArray line;
    while (reader.next(&line)) {
        // An unfinished line does not move `end` here, so a later scan from there can read it once
        // it is complete.
        if (reader.terminated()) {
            scan.end = reader.position();
        }
        // A last line without its "\n" may already parse. It is handed over with false as the last
        // argument, and a resumed scan can deliver it again, so `each` must allow for the repeat.
        if (std::optional<Event> e = parseEvent(line)) {
            each(std::move(*e), reader.lineStart(), reader.terminated());
        }
    }
    if (reader.tooLong() > 0 && reader.position() > scan.end) {
        // A too long last line is passed over for good: the rest of it is no event either.
        scan.end = reader.position();
    }
    // A last line still without its end is read again next time: it is not counted yet.
    scan.lines = reader.lines() + reader.tooLong() - (reader.position() > scan.end ? 1 : 0);
    scan.tooLong = reader.tooLong();
    scan.firstTooLong = reader.firstTooLong();
    return scan;
}

// `offset` must be the start of a line, as scanEventsFile hands it out; from the middle of one the
// parser would get a fragment.
std::optional<Event> readEventAt(const QString& path, qint64 offset) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return std::nullopt;
    }
    LineReader reader(file, kMaxEventLine);
    QByteArray line;
    return reader.next(&line) ? parseEvent(line) : std::nullopt;
}

namespace {

std::optional<PresenceChange> presenceOf(const Event& e) {
    const QString& name = e.event;
    if (name == QLatin1String("meter-lost") || name == QLatin1String("meter-silent") ||
        name == QLatin1String("disconnected") || name == QLatin1String("connect-failed")) {
        // The reason as the meter's presence words it at the same moment.
        const QString reason = e.fields.value(QLatin1String("reason")).toString();
        if (name == QLatin1String("meter-lost")) {
            return PresenceChange{e.utcMs, false, QStringLiteral("the meter went away: ") + reason};
        }
        if (name == QLatin1String("connect-failed")) {
            return PresenceChange{e.utcMs, false, QStringLiteral("connect failed: ") + reason};
        }
        // An event without a reason is named instead, so a bare "disconnected" gives the reason
        // "disconnected".
        return PresenceChange{e.utcMs, false, reason.isEmpty() ? name : reason};
    }
    if (name == QLatin1String("meter-back") || name == QLatin1String("meter-speaking") ||
        name == QLatin1String("connected")) {
        return PresenceChange{e.utcMs, true, {}};
    }
    return std::nullopt;
}

}  // namespace

std::optional<PresenceChange> presenceChangeOf(const Event& e) {
    std::optional<PresenceChange> c = presenceOf(e);
    if (c) {
        // Filled in here once for all the kinds presenceOf tells apart; toInteger() gives 0 when
        // the key is missing or no integer.
        c->monotonicMs = e.fields.value(QLatin1String("monotonic_ms")).toInteger();
    }
    return c;
}

}  // namespace quvo::dailylog
