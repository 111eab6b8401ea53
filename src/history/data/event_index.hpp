#pragma once
// The events files beside the open day's files, indexed once: each event's time, what it says
// about the meter and where its line is, a few bytes an event however long its line. A file that
// grew is read from where the last look ended; one that changed otherwise (shorter, the same
// size with a new time, the last line read before gone) is read again whole. Lines longer than the
// cap are skipped and counted.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <vector>

#include "history/data/meter_gaps.hpp"

namespace quvo::history {

struct IndexedEvent {
    std::int64_t ms = 0;
    qint64 offset = 0;        // of its line in its file
    std::int32_t source = 0;  // its file, in paths()
    std::int32_t reason = 0;  // into the index's reasons
    EventEffect::Kind kind = EventEffect::Kind::None;
    bool frame = false;
};

class EventIndex {
  public:
    void setFiles(const QStringList& paths);

    struct Change {
        bool any = false;
        // Some events were there before and are gone or changed (a file edited or replaced).
        bool rewritten = false;
        // The earliest of the events that came since the last look.
        std::int64_t earliestNewMs = std::numeric_limits<std::int64_t>::max();
    };
    // Looks at the files again.
    Change refresh();

    const QStringList& paths() const { return paths_; }
    // Every file's events in time order.
    std::vector<IndexedEvent> merged() const;
    const QString& reason(std::int32_t id) const { return reasons_[static_cast<std::size_t>(id)]; }

    // Lines skipped as longer than the cap, per file, as last read.
    struct TooLong {
        QString path;
        qint64 count = 0;
        qint64 firstLine = 0;
    };
    std::vector<TooLong> tooLong() const;

  private:
    struct File {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        qint64 end = 0;         // read up to here
        QByteArray tail;        // the bytes just before `end`, to see whether they changed
        bool openTail = false;  // the last event came from a line without its end yet
        qint64 lines = 0;
        qint64 tooLong = 0;
        qint64 firstTooLong = 0;
        std::vector<IndexedEvent> events;
    };
    bool read(File& file, std::int32_t source, Change* change);
    std::int32_t reasonId(const QString& reason);

    QStringList paths_;
    std::vector<File> files_;
    std::vector<QString> reasons_{QString()};
};

}  // namespace quvo::history
