#include "log/recorded_day.hpp"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "files/line_reader.hpp"
#include "log/daily_log.hpp"
#include "log/log_journal.hpp"
#include "log/record_fields.hpp"
#include "log/record_times.hpp"
#include "text/numeric_text.hpp"

namespace quvo::dailylog {

namespace {

constexpr qint64 kChunk = 1 << 20;
constexpr qsizetype kLongestLine = 4096;  // a record is under 200 bytes; a note adds little

// The times file, a line at a time, kept in step with the records.
class TimesCursor {
  public:
    explicit TimesCursor(const QString& path) : file_(path) {
        if (file_.open(QIODevice::ReadOnly)) {
            reader_.emplace(file_, kLongestLine);
            advance();
        }
    }
    // The line of the record at wall second `second`, if the file has it next: lines of
    // earlier seconds (records the day's file no longer has) are passed over.
    std::optional<RecordTime> take(std::int64_t second) {
        while (current_ && current_->wallSeconds < second) {
            advance();
        }
        if (current_ && current_->wallSeconds == second) {
            const RecordTime t = *current_;
            advance();
            return t;
        }
        return std::nullopt;
    }

  private:
    void advance() {
        current_.reset();
        QByteArray line;
        while (reader_ && reader_->next(&line)) {
            if (!reader_->terminated()) {
                break;  // cut short
            }
            line.append('\n');
            const std::vector<RecordTime> read = readRecordTimes(line);
            if (!read.empty()) {
                current_ = read.front();
                return;
            }
        }
    }

    QFile file_;
    std::optional<LineReader> reader_;
    std::optional<RecordTime> current_;
};

// A record's fields and its time text; its instant is left to the caller, since the times file
// usually has it and the zone's conversion is dear (glibc reads the zone's file again at each).
struct ReadRecord {
    RecordedReading reading;
    LocalTime time;
};

std::optional<ReadRecord> readFields(std::string_view line) {
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) {
        line.remove_prefix(1);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    if (line.empty()) {
        return std::nullopt;
    }
    // A record is what the writer's own check takes; its fields and time come from that check.
    RecordFields split;
    LocalTime time;
    if (recordFieldsFault(line, {}, split, time)) {
        return std::nullopt;
    }
    const std::array<std::string_view, 15>& field = split.fixed;
    RecordedReading r;
    r.wallSeconds = time.wallSeconds();
    r.volts = textToReal(field[1]);
    r.milliamps = textToReal(field[3]);
    r.energy = textToReal(field[9]);
    r.charge = textToReal(field[11]);
    r.celsius = textToReal(field[13]);
    return ReadRecord{r, time};
}

}  // namespace

std::optional<RecordedReading> readRecordLine(std::string_view line) {
    std::optional<ReadRecord> f = readFields(line);
    if (!f) {
        return std::nullopt;
    }
    f->reading.utcMs = withInstant(f->time).utcMs;
    f->reading.monotonicMs = f->reading.utcMs;
    return f->reading;
}

bool forEachRecord(const QString& dayPath,
                   const std::function<bool(const RecordedReading&)>& each) {
    TimesCursor times(timesNameFor(dayPath));
    // Records without their times line share their second's instant, converted once a second.
    std::int64_t convertedSecond = std::numeric_limits<std::int64_t>::min();
    std::int64_t convertedUtcMs = 0;
    const auto give = [&](std::string_view line) {
        std::optional<ReadRecord> f = readFields(line);
        if (!f) {
            return true;
        }
        RecordedReading& r = f->reading;
        if (const std::optional<RecordTime> t = times.take(r.wallSeconds)) {
            r.utcMs = t->utcMs;
            r.monotonicMs = t->monotonicMs;
            r.present = t->present;
            r.timed = true;
        } else {
            if (r.wallSeconds != convertedSecond) {
                convertedUtcMs = withInstant(f->time).utcMs;
                convertedSecond = r.wallSeconds;
            }
            r.utcMs = convertedUtcMs;
            r.monotonicMs = r.utcMs;
        }
        return each(r);
    };

    QFile day(dayPath);
    const bool haveDay = day.open(QIODevice::ReadOnly);
    const qint64 size = haveDay ? day.size() : -1;
    if (haveDay) {
        // Backwards, a chunk at a time: the records come out oldest first. `carry` is the start
        // of the line the later chunk began inside.
        QByteArray carry;
        qint64 end = size;
        while (end > 0) {
            const qint64 from = std::max<qint64>(0, end - kChunk);
            if (!day.seek(from)) {
                break;
            }
            QByteArray chunk = day.read(end - from);
            if (chunk.size() != end - from) {
                break;
            }
            chunk.append(carry);
            end = from;
            qsizetype stop = chunk.size();
            // Every line but the first of the chunk is whole (unless the chunk is the file's
            // start); the first waits for the chunk before it.
            // lastIndexOf from -1 would search from the chunk's end again: a chunk that begins
            // with its line feed is done once that line is given.
            while (stop > 0) {
                const qsizetype nl = chunk.lastIndexOf('\n', stop - 1);
                if (nl < 0) {
                    break;
                }
                if (!give(std::string_view(chunk.constData() + nl + 1,
                                           static_cast<std::size_t>(stop - nl - 1)))) {
                    return true;
                }
                stop = nl;
            }
            carry = chunk.left(stop);
            if (carry.size() > kLongestLine && from > 0) {
                carry.clear();  // no record is that long: a stray line, left out
            }
        }
        if (!carry.isEmpty() &&
            !give(std::string_view(carry.constData(), static_cast<std::size_t>(carry.size())))) {
            return true;
        }
    }

    QFile journalFile(journalName(dayPath));
    const bool haveJournal = journalFile.open(QIODevice::ReadOnly);
    if (haveJournal) {
        const JournalContent journal =
            readJournal(journalFile.readAll(), size, QFileInfo(dayPath).fileName());
        for (const QByteArray& record : journal.pending) {
            if (!give(std::string_view(record.constData(),
                                       static_cast<std::size_t>(record.size())))) {
                return true;
            }
        }
    }
    return haveDay || haveJournal;
}

}  // namespace quvo::dailylog
