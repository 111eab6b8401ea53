#pragma once
// The day's files that are open, joined into one time line, and kept up to date while a recorder
// still writes them.

#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <vector>

#include "history/data/day_source.hpp"
#include "history/data/event_index.hpp"
#include "history/data/meter_gaps.hpp"
#include "history/data/timeline.hpp"
#include "history/data/watched_file.hpp"

namespace quvo::history {

class Recording {
  public:
    // Replaces the open files with these (each path once) and reads them.
    void open(const QStringList& paths);
    // Reads what changed since the last look; true when the time line changed.
    bool refresh();

    const Timeline& timeline() const { return timeline_; }
    // When the meter was not there, from the events files beside the open files.
    const MeterGaps& gaps() const { return gaps_; }
    QStringList paths() const;
    // Files that could not be read at the last look, with the reason.
    const QStringList& errors() const { return errors_; }
    // Lines that were not records, per file as last read.
    struct FileSkipped {
        QString path;
        Skipped skipped;
    };
    std::vector<FileSkipped> skipped() const;
    // Lines of the events files skipped as too long.
    std::vector<EventIndex::TooLong> eventsTooLong() const { return events_.tooLong(); }

  private:
    // A day's times file as far as it was read: its whole lines, ordered by wall clock second
    // (those of one second in the order taken).
    struct Times {
        QString path;
        qint64 readTo = 0;
        std::vector<RecordMark> marks;
    };
    // Reads the new lines of each file's times file; the earliest second they are of, or
    // kNoSecond.
    static constexpr std::int64_t kNoSecond = std::numeric_limits<std::int64_t>::max();
    std::int64_t refreshTimes();
    // Reads the events files again when one changed; true when they did.
    bool refreshEvents();

    std::vector<std::unique_ptr<DaySource>> sources_;
    std::vector<Times> times_;
    Timeline timeline_;
    MeterGaps gaps_;
    EventIndex events_;
    QStringList errors_;
};

// The newest day's file (by its time stamp) among the QUVO*.csv files of a folder; "" when none.
QString newestDayFile(const QString& folder);

}  // namespace quvo::history
