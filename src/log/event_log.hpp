#pragma once
// The day's events file beside the day's CSV file: QUVO20261225.events for QUVO20261225.csv,
// UTF-8, one JSON object per line, appended as things happen. Each line has "time" (the local
// time with milliseconds and the offset from UTC) and "event" first, then the event's own keys:
//   {"time":"2026-12-25T03:41:07.412+00:00","event":"meter-lost","reason":"..."}
// A line is written with one write() at the end of the file, so a kill leaves at most the last
// line cut short; a reader ignores a line that is not one whole JSON object, and the next writer
// starts on a line of its own.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "state/clock.hpp"
#include "state/time_text.hpp"
#include "text/json_writer.hpp"

namespace quvo::dailylog {

// "QUVO202135.events" for 5 March 2021, as fileName() names the day's CSV file.
QString eventsFileName(const LocalTime& time);
// "QUVO202135.events" for "QUVO202135.csv" (a path works as well as a name).
QString eventsNameFor(const QString& dayFileName);

// One event's line, built key by key:
//   EventLine(now, "connected").text("device", path).integer("baud", 2400).line()
class EventLine {
  public:
    EventLine(const LocalTime& time, std::string_view event);
    EventLine& text(std::string_view key, const QString& value);
    EventLine& integer(std::string_view key, qint64 value);
    EventLine& number(std::string_view key, double value);
    // A value that is already JSON (a number as the readout wrote it, null, true).
    EventLine& json(std::string_view key, const QByteArray& value);
    // The object and "\n".
    QByteArray line() const;
    const LocalTime& time() const { return time_; }

  private:
    LocalTime time_;
    json::Writer out_;
};

// The appending of events files, on the log writer's thread. A file is open only for the moment
// of a line (an open descriptor for writing would keep the disk from being remounted read-only);
// what was appended reaches the disk at the next sync().
class EventFiles {
  public:
    EventFiles() = default;
    ~EventFiles();
    EventFiles(const EventFiles&) = delete;
    EventFiles& operator=(const EventFiles&) = delete;

    // Appends one line (ending in "\n") to the file at `path`, making it when there is none. A
    // file whose last line was cut short gets a line end first, so the line stands on its own.
    // A line the file does not take (a full disk, a folder gone) waits, with the few before it,
    // and goes in first at the next append() or retry() that works; unless `wait` is false (a
    // line whose place in its file matters), when it is dropped.
    bool append(const QString& path, const QByteArray& line, QString* error, bool wait = true);
    // The lines that wait, tried again; false with `error` while they still fail.
    bool retry(QString* error);
    bool waiting() const { return !waiting_.empty(); }
    // Flushes what was appended since the last sync to the disk; false with the file and why
    // when the disk did not take one (the others are flushed all the same).
    bool sync(QString* failedPath = nullptr, QString* error = nullptr);
    // Lines were appended since the last sync.
    bool unsynced() const { return !unsynced_.empty(); }
    // Nothing appended is to be flushed or tried again any more (its folder is gone).
    void forget();

  private:
    bool appendNow(const QString& path, const QByteArray& line, QString* error);

    std::set<QString> unsynced_;
    struct Waiting {
        QString path;
        QByteArray line;
    };
    std::deque<Waiting> waiting_;
};

// One line of an events file, read back.
struct Event {
    qint64 wallMs = 0;  // the local wall clock to the millisecond, as LocalTime::wallMilliseconds
    qint64 utcMs = 0;   // the instant, by the offset the line was written with
    QString event;
    QJsonObject fields;  // the whole object, "time" and "event" included
};

// The events of a file's bytes in file order; lines that are not a JSON object with a readable
// "time" and an "event" (a line cut short by a kill, a stray edit) are left out.
std::vector<Event> readEvents(const QByteArray& bytes);
// The same from a file; an absent or unreadable file has none.
std::vector<Event> readEventsFile(const QString& path);

// A change of the meter's presence as the events tell it: away at meter-lost, meter-silent,
// disconnected and connect-failed (with the event's reason, or its name), there again at
// meter-back, meter-speaking and connected.
struct PresenceChange {
    qint64 utcMs = 0;
    bool present = true;
    QString reason;
    qint64 monotonicMs = 0;  // the event's monotonic_ms; 0 when it has none
};
// The presence changes among `event` (nothing when it is none).
std::optional<PresenceChange> presenceChangeOf(const Event& event);

// No line the programs write comes near this (a reason is a short text); a longer line in a file
// that other hands wrote is skipped and counted, so that it costs no memory.
inline constexpr qsizetype kMaxEventLine = 64 * 1024;

// One line as an event; nothing for a line that is no whole event.
std::optional<Event> parseEvent(const QByteArray& line);

// How far a read of an events file went.
struct EventScan {
    bool opened = false;
    qint64 end = 0;           // the offset after the last line that ends in "\n"
    qint64 lines = 0;         // lines up to `end`, too long ones included
    qint64 tooLong = 0;       // lines over kMaxEventLine, skipped
    qint64 firstTooLong = 0;  // the first of them, counted from the offset's line as 1; 0: none
};
// Reads the events of a file from `from` (the start of a line) on, a line at a time, holding one
// line at most: `each` gets every event with the offset of its line, and whether the line ended
// in "\n" (a last line without one may still be being written).
EventScan scanEventsFile(const QString& path, qint64 from,
                         const std::function<void(Event&& event, qint64 offset, bool whole)>& each);
// The event whose line starts at `offset`, read again (for a tool tip: the index keeps only where
// each line is).
std::optional<Event> readEventAt(const QString& path, qint64 offset);

}  // namespace quvo::dailylog
