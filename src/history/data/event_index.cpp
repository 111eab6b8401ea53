#include "history/data/event_index.hpp"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "log/event_log.hpp"

namespace quvo::history {

namespace {
// Enough of a line's end to tell an edit before it from an append after it.
constexpr qint64 kTailBytes = 64;

QByteArray bytesBefore(const QString& path, qint64 end) {
    QFile file(path);
    const qint64 from = std::max<qint64>(0, end - kTailBytes);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from)) {
        return {};
    }
    return file.read(end - from);
}
}  // namespace

void EventIndex::setFiles(const QStringList& paths) {
    paths_ = paths;
    files_.clear();
    reasons_ = {QString()};
    for (const QString& path : paths) {
        File f;
        f.path = path;
        files_.push_back(std::move(f));
    }
}

std::int32_t EventIndex::reasonId(const QString& reason) {
    // Few distinct reasons however many events: the last ones are the likely ones.
    for (std::size_t k = reasons_.size(); k-- > 0;) {
        if (reasons_[k] == reason) {
            return static_cast<std::int32_t>(k);
        }
    }
    reasons_.push_back(reason);
    return static_cast<std::int32_t>(reasons_.size() - 1);
}

bool EventIndex::read(File& f, std::int32_t source, Change* change) {
    const QFileInfo info(f.path);
    const qint64 size = info.exists() ? info.size() : -1;
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    if (size == f.size && modified == f.modified) {
        return false;
    }
    // Appended when it grew and what was read last is still there as it was; else (the same
    // size changed, shorter, another file) read again from the start.
    const bool appended = f.size >= 0 && size > f.size && bytesBefore(f.path, f.end) == f.tail;
    if (!appended) {
        if (!f.events.empty()) {
            change->rewritten = true;
        }
        f.events.clear();
        f.end = 0;
        f.lines = 0;
        f.tooLong = 0;
        f.firstTooLong = 0;
        f.openTail = false;
    } else if (f.openTail) {
        // That line is read again whole.
        f.events.pop_back();
        f.openTail = false;
    }
    f.size = size;
    f.modified = modified;
    if (size < 0) {
        f.tail.clear();
        return true;
    }
    const dailylog::EventScan scan = dailylog::scanEventsFile(
        f.path, f.end, [&](dailylog::Event&& e, qint64 offset, bool whole) {
            const EventEffect effect = effectOf(e);
            const std::int32_t reason = effect.reason.isEmpty() ? 0 : reasonId(effect.reason);
            if (effect.kind == EventEffect::Kind::LostFrom) {
                // Records lost: a step where the stretch begins and one where it ends.
                f.events.push_back({effect.lostFrom, offset, source, reason, effect.kind, false});
                f.events.push_back({effect.lostUntil, offset, source, reason,
                                    EventEffect::Kind::LostUntil, false});
            } else {
                f.events.push_back({e.wallMs, offset, source, reason, effect.kind, effect.frame});
            }
            change->earliestNewMs = std::min<std::int64_t>(
                change->earliestNewMs,
                effect.kind == EventEffect::Kind::LostFrom ? effect.lostFrom : e.wallMs);
            f.openTail = !whole;
        });
    if (scan.opened) {
        if (scan.firstTooLong > 0 && f.firstTooLong == 0) {
            f.firstTooLong = f.lines + scan.firstTooLong;
        }
        f.lines += scan.lines;
        f.tooLong += scan.tooLong;
        f.end = scan.end;
        f.tail = bytesBefore(f.path, f.end);
    }
    return true;
}

EventIndex::Change EventIndex::refresh() {
    Change change;
    for (std::size_t k = 0; k < files_.size(); ++k) {
        change.any = read(files_[k], static_cast<std::int32_t>(k), &change) || change.any;
    }
    return change;
}

std::vector<IndexedEvent> EventIndex::merged() const {
    std::vector<IndexedEvent> all;
    std::size_t n = 0;
    for (const File& f : files_) {
        n += f.events.size();
    }
    all.reserve(n);
    for (const File& f : files_) {
        all.insert(all.end(), f.events.begin(), f.events.end());
    }
    const auto earlier = [](const IndexedEvent& a, const IndexedEvent& b) { return a.ms < b.ms; };
    // Files are written in time order, and days follow each other: mostly sorted already.
    if (!std::is_sorted(all.begin(), all.end(), earlier)) {
        std::stable_sort(all.begin(), all.end(), earlier);
    }
    return all;
}

std::vector<EventIndex::TooLong> EventIndex::tooLong() const {
    std::vector<TooLong> result;
    for (const File& f : files_) {
        if (f.tooLong > 0) {
            result.push_back({f.path, f.tooLong, f.firstTooLong});
        }
    }
    return result;
}

}  // namespace quvo::history
