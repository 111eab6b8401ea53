#include "history/data/recording.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <utility>

#include "history/data/parallel_read.hpp"
#include "log/record_times.hpp"

namespace quvo::history {

void Recording::open(const QStringList& paths) {
    sources_.clear();
    times_.clear();
    timeline_.clear();
    gaps_ = {};
    timeline_.setMarks([this](int file, std::int64_t second) -> std::span<const RecordMark> {
        if (file < 0 || static_cast<std::size_t>(file) >= times_.size()) {
            return {};
        }
        const std::vector<RecordMark>& marks = times_[static_cast<std::size_t>(file)].marks;
        const auto [from, to] = std::equal_range(
            marks.begin(), marks.end(), RecordMark{second},
            [](const RecordMark& a, const RecordMark& b) { return a.second < b.second; });
        return {from, to};
    });
    // Records come in knowing the gaps of the events read before them: a recorder writes an
    // event at once, the records after it later.
    timeline_.setAwayTest([this](std::int64_t ms) { return gaps_.recordAway(ms); });
    QStringList seen;
    QStringList events;
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The time line tags each record with its file in one byte, two tags a file.
        if (!seen.contains(absolute) && seen.size() < 127) {
            seen << absolute;
            sources_.push_back(std::make_unique<DaySource>(absolute));
            times_.push_back({dailylog::timesNameFor(absolute), 0, {}});
            events << dailylog::eventsNameFor(absolute);
        }
    }
    events_.setFiles(events);
    refreshEvents();
    refreshTimes();
    // All files at once, on every core; what follows (the journals, later changes) goes one file
    // at a time. Times too far apart for the time line's narrow column are read one file at a
    // time too.
    if (const auto reads = readInParallel(seen, timeline_)) {
        for (std::size_t k = 0; k < sources_.size(); ++k) {
            const FileRead& read = (*reads)[k];
            // One that changed while it was read is read again by itself, below.
            if (read.error.isEmpty() && !read.changed) {
                sources_[k]->adoptWholeRead(read.size, read.modified, read.front, read.back,
                                            read.skipped);
            }
        }
    }
    refresh();
}

std::int64_t Recording::refreshTimes() {
    std::int64_t earliest = kNoSecond;
    for (Times& times : times_) {
        QFile file(times.path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;  // none (a day of an older program): its records are spread as before
        }
        if (file.size() < times.readTo) {
            times.readTo = 0;  // another file now
            times.marks.clear();
        }
        if (file.size() == times.readTo || !file.seek(times.readTo)) {
            continue;
        }
        QByteArray bytes = file.read(file.size() - times.readTo);
        // Whole lines only: the one being written is read once it is whole.
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
        times.readTo += bytes.size();
        const std::size_t before = times.marks.size();
        for (const dailylog::RecordTime& t : dailylog::readRecordTimes(bytes)) {
            const std::int64_t inSecond = ((t.utcMs % 1000) + 1000) % 1000;
            times.marks.push_back(
                {t.wallSeconds, t.utcMs, t.wallSeconds * 1000 + inSecond, t.present});
            earliest = std::min(earliest, t.wallSeconds);
        }
        const auto bySecond = [](const RecordMark& a, const RecordMark& b) {
            return a.second < b.second;
        };
        // A clock set back while recording puts a line of an earlier second after later ones.
        if (!std::is_sorted(
                times.marks.begin() + static_cast<std::ptrdiff_t>(before > 0 ? before - 1 : 0),
                times.marks.end(), bySecond)) {
            std::stable_sort(times.marks.begin(), times.marks.end(), bySecond);
        }
    }
    return earliest;
}

bool Recording::refreshEvents() {
    const EventIndex::Change change = events_.refresh();
    if (!change.any) {
        return false;
    }
    gaps_.setEvents(events_);
    // Events are written as they happen, before the records that follow them: new ones after
    // the second of the newest record change nothing that is read already. Others (an events file
    // that came later, an edit) make the records read again, so that each is judged by the events
    // as they are now.
    const bool onlyNewer =
        !change.rewritten &&
        (timeline_.empty() || change.earliestNewMs == EventIndex::Change{}.earliestNewMs ||
         change.earliestNewMs >= (timeline_.lastMs() / 1000 + 1) * 1000);
    if (!onlyNewer) {
        const QStringList files = paths();
        sources_.clear();
        timeline_.clear();
        for (const QString& path : files) {
            sources_.push_back(std::make_unique<DaySource>(path));
        }
    }
    return true;
}

bool Recording::refresh() {
    bool changed = refreshEvents();
    const std::int64_t marked = refreshTimes();
    errors_.clear();
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        DaySource& source = *sources_[k];
        DaySource::Update update = source.refresh();
        // Each file's records are one source of the time line, its journal's the next one. The
        // journal's records are the newest: they come off first, the file's new records go on,
        // then the journal's as they are now, so that each step touches only the end.
        const int file = static_cast<int>(2 * k);
        const int journal = file + 1;
        const bool fileChanged = update.change == DaySource::Change::Appended ||
                                 update.change == DaySource::Change::Replaced;
        if (fileChanged || update.journalChanged) {
            timeline_.setSource(journal, {});
        }
        switch (update.change) {
            case DaySource::Change::None:
                break;
            case DaySource::Change::Appended:
                timeline_.appendToSource(file, update.readings);
                break;
            case DaySource::Change::Replaced:
                timeline_.setSource(file, std::move(update.readings));
                break;
            case DaySource::Change::Failed:
                errors_ << QStringLiteral("%1: %2").arg(QFileInfo(source.path()).fileName(),
                                                        update.error);
                break;
        }
        if (fileChanged || update.journalChanged) {
            timeline_.setSource(journal, std::move(update.journal));
            changed = true;
        }
    }
    // Lines that came after their records were read (the recorder writes the record and its
    // line one after the other).
    if (marked != kNoSecond && !timeline_.empty() && marked <= timeline_.lastMs() / 1000) {
        timeline_.placeFrom(marked);
        changed = true;
    }
    return changed;
}

QStringList Recording::paths() const {
    QStringList result;
    for (const auto& source : sources_) {
        result << source->path();
    }
    return result;
}

std::vector<Recording::FileSkipped> Recording::skipped() const {
    std::vector<FileSkipped> result;
    for (const auto& source : sources_) {
        if (source->skipped().count > 0) {
            result.push_back({source->path(), source->skipped()});
        }
    }
    return result;
}

QString newestDayFile(const QString& folder) {
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("QUVO*.csv")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

}  // namespace quvo::history
