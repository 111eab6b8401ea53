/*
 * Turns logged events into stretches of time without records, and answers questions about them.
 * effectOf reads each event as a step (away, back, or a stretch of lost records); both setEvents
 * build steps in time order, and makeGaps pairs them into gaps_, which addLost then completes. The
 * lookups and the coverage rely on gaps_ being sorted by start and free of overlaps. Each
 * setEvents replaces the marks and gaps as a whole, so a mark or gap pointer obtained earlier no
 * longer fits afterwards.
 */
#include "history/data/meter_gaps.hpp"

#include <QJsonValue>
#include <algorithm>

#include "history/data/axis_ticks.hpp"
#include "history/data/event_index.hpp"

namespace quvo::history {

namespace {

// How long after the line opens again the first frame may take to be decoded (the meter sends
// a few frames a second; a frame is decoded at the next one's start).
constexpr std::int64_t kFirstFrameMs = 1000;

// The event's name, then one "key: value" line per field. Time and name are left out of the fields
// because the callers put the time in front and the name already leads. A value that is neither
// text, number nor boolean, such as an array or object, shows as "null".
QString keysText(const dailylog::Event& e) {
    QString text = e.event;
    for (auto it = e.fields.begin(); it != e.fields.end(); ++it) {
        if (it.key() == QLatin1String("time") || it.key() == QLatin1String("event")) {
            continue;
        }
        const QJsonValue v = it.value();
        const QString value = v.isString()   ? v.toString()
                              : v.isDouble() ? QString::number(v.toDouble(), 'g', 12)
                              : v.isBool()   ? QLatin1String(v.toBool() ? "true" : "false")
                                             : QStringLiteral("null");
        // Both arguments go in with one call, so a "%2" inside a key is not taken for a
        // placeholder.
        text += QStringLiteral("\n%1: %2").arg(it.key(), value);
    }
    return text;
}

}  // namespace

EventEffect effectOf(const dailylog::Event& e) {
    using Kind = EventEffect::Kind;
    const QString& name = e.event;
    const QString given = e.fields.value(QLatin1String("reason")).toString();
    // The event's own reason is added to the fixed wording, not put in its place: "timeout" on a
    // lost meter gives "meter lost: timeout".
    const auto away = [&](const QString& fallback) {
        return EventEffect{Kind::Away, false,
                           given.isEmpty() ? fallback : fallback + QStringLiteral(": ") + given};
    };
    if (name == QLatin1String("meter-lost")) {
        return away(QStringLiteral("meter lost"));
    }
    if (name == QLatin1String("meter-silent")) {
        return {Kind::Away, false, QStringLiteral("meter silent (no frame for more than 2 s)")};
    }
    if (name == QLatin1String("connect-failed")) {
        return away(QStringLiteral("connect failed"));
    }
    if (name == QLatin1String("disconnected")) {
        return away(QStringLiteral("disconnected"));
    }
    if (name == QLatin1String("program-stop")) {
        return away(QStringLiteral("program stopped"));
    }
    // A start counts as away too, so a run that ended without logging its stop still has a gap
    // from the next start until a connection.
    if (name == QLatin1String("program-start")) {
        return away(QStringLiteral("program started, not yet connected"));
    }
    if (name == QLatin1String("connected") || name == QLatin1String("meter-back")) {
        return {Kind::Back, false, {}};
    }
    if (name == QLatin1String("meter-speaking")) {
        // Speaking again is a frame; an opened line has yet to bring one.
        return {Kind::Back, true, {}};
    }
    if (name == QLatin1String("records-lost")) {
        const auto at = [&](const char* key) {
            return wallMillisecondsOf(e.fields.value(QLatin1String(key)).toString());
        };
        const std::optional<qint64> from = at("from");
        const std::optional<qint64> until = at("until");
        // Only a stretch with two readable ends in the right order counts, so every LostFrom step
        // has a later LostUntil. Otherwise the event falls through to the default effect below.
        if (from && until && *from < *until) {
            return {Kind::LostFrom, false,
                    QStringLiteral("%1 records not kept: %2")
                        .arg(e.fields.value(QLatin1String("records")).toInteger())
                        .arg(given),
                    *from, *until};
        }
    }
    return {};
}

// Needs the steps in time order. The reason lookup is a parameter because the two setEvents number
// their reasons differently: one by event, the other by the index's ids.
template <typename Reason>
void MeterGaps::makeGaps(const std::vector<Step>& steps, const Reason& reason) {
    gaps_.clear();
    bool away = false;
    std::vector<Gap> lost;
    int losing = 0;  // stretches of lost records open (they may overlap)
    for (const Step& s : steps) {
        switch (s.kind) {
            case EventEffect::Kind::Away:
                // The first reason stands: the program stopping after the meter was lost is
                // still the meter lost.
                if (!away) {
                    gaps_.push_back({s.ms, Gap::kOpen, reason(s.reason)});
                    away = true;
                }
                break;
            case EventEffect::Kind::LostFrom:
                // Overlapping stretches merge into one under the first one's reason: 10 to 30 and
                // 20 to 40 raise the count to 2, and only the end at 40 brings it back to 0.
                if (losing++ == 0) {
                    lost.push_back({s.ms, Gap::kOpen, reason(s.reason), 0, true});
                }
                break;
            case EventEffect::Kind::LostUntil:
                if (losing > 0 && --losing == 0) {
                    lost.back().endMs = s.ms;
                }
                break;
            case EventEffect::Kind::Back:
                // A Back with no gap open is ignored. So "meter-speaking" after "connected" does
                // not shorten the settle time that "connected" set.
                if (away) {
                    gaps_.back().endMs = s.ms;
                    gaps_.back().settleMs = s.frame ? 0 : kFirstFrameMs;
                    away = false;
                }
                break;
            case EventEffect::Kind::None:
                break;
        }
    }
    // Only after the loop: addLost inserts and sorts, after which gaps_.back() need not be the gap
    // that a Back has to close.
    addLost(lost);
}

// Records lost where the meter was not away already: the gaps stay apart and in time order.
void MeterGaps::addLost(const std::vector<Gap>& lost) {
    std::vector<Gap> pieces;
    for (const Gap& l : lost) {
        std::int64_t start = l.startMs;
        for (const Gap& g : gaps_) {
            if (g.startMs >= l.endMs || start >= l.endMs) {
                break;
            }
            if (g.endMs <= start) {
                continue;
            }
            if (g.startMs > start) {
                pieces.push_back({start, g.startMs, l.reason, 0, true});
            }
            start = std::max(start, g.endMs);
        }
        if (start < l.endMs) {
            pieces.push_back({start, l.endMs, l.reason, 0, true});
        }
    }
    gaps_.insert(gaps_.end(), pieces.begin(), pieces.end());
    std::sort(gaps_.begin(), gaps_.end(),
              [](const Gap& a, const Gap& b) { return a.startMs < b.startMs; });
}

void MeterGaps::setEvents(std::vector<dailylog::Event> events) {
    std::stable_sort(
        events.begin(), events.end(),
        [](const dailylog::Event& a, const dailylog::Event& b) { return a.wallMs < b.wallMs; });
    marks_.clear();
    sources_.clear();
    texts_.clear();
    std::vector<Step> steps;
    QStringList reasons;
    for (const dailylog::Event& e : events) {
        const qsizetype text = texts_.size();
        texts_ << dateText(e.wallMs) + QLatin1Char(' ') + clockText(e.wallMs, 1) +
                      QLatin1Char(' ') + keysText(e);
        EventEffect effect = effectOf(e);
        const auto id = static_cast<std::size_t>(reasons.size());
        reasons << std::move(effect.reason);
        // One event gives two marks, both pointing at the same text.
        if (effect.kind == EventEffect::Kind::LostFrom) {
            // Marked where the stretch begins and ends.
            marks_.push_back({effect.lostFrom, -1, text});
            marks_.push_back({effect.lostUntil, -1, text});
            steps.push_back({effect.lostFrom, effect.kind, false, id});
            steps.push_back({effect.lostUntil, EventEffect::Kind::LostUntil, false, id});
            continue;
        }
        marks_.push_back({e.wallMs, -1, text});
        steps.push_back({e.wallMs, effect.kind, effect.frame, id});
    }
    const auto earlier = [](const auto& a, const auto& b) { return a.ms < b.ms; };
    // Sorted again although the events were: a lost stretch lies at its own times, not at its
    // event's. One logged at 90 s for 10 s to 20 s belongs before an event at 50 s.
    std::stable_sort(marks_.begin(), marks_.end(), earlier);
    std::stable_sort(steps.begin(), steps.end(), earlier);
    makeGaps(steps, [&](std::size_t id) { return reasons[static_cast<qsizetype>(id)]; });
}

// The index has already split lost stretches into two entries and merged the files by time, so no
// sorting is needed here. Marks keep only the file and the line's offset; markText reads the line
// when asked.
void MeterGaps::setEvents(const EventIndex& index) {
    const std::vector<IndexedEvent> events = index.merged();
    marks_.clear();
    marks_.reserve(events.size());
    texts_.clear();
    sources_ = index.paths();
    std::vector<Step> steps;
    steps.reserve(events.size());
    for (const IndexedEvent& e : events) {
        marks_.push_back({e.ms, e.source, e.offset});
        steps.push_back({e.ms, e.kind, e.frame, static_cast<std::size_t>(e.reason)});
    }
    makeGaps(steps, [&](std::size_t id) { return index.reason(static_cast<std::int32_t>(id)); });
}

// A negative source means that the offset is a position in texts_, not in a file. The mark must
// come from the latest setEvents.
QString MeterGaps::markText(const EventMark& mark) const {
    if (mark.source < 0) {
        return texts_.value(static_cast<qsizetype>(mark.offset));
    }
    const std::optional<dailylog::Event> e =
        dailylog::readEventAt(sources_.value(mark.source), mark.offset);
    if (!e) {
        // The file changed since it was indexed; the next look indexes it again.
        return dateText(mark.ms) + QLatin1Char(' ') + clockText(mark.ms, 1);
    }
    return dateText(e->wallMs) + QLatin1Char(' ') + clockText(e->wallMs, 1) + QLatin1Char(' ') +
           keysText(*e);
}

// A gap holds its start but not its end: 1000 to 2000 covers 1000 and not 2000. As gaps do not
// overlap, looking at one is enough. The pointer goes into gaps_ and lasts until the next
// setEvents.
const Gap* MeterGaps::gapAt(std::int64_t ms) const {
    // The last gap that starts at or before `ms`.
    auto it = std::upper_bound(gaps_.begin(), gaps_.end(), ms,
                               [](std::int64_t t, const Gap& g) { return t < g.startMs; });
    if (it == gaps_.begin()) {
        return nullptr;
    }
    --it;
    return ms < it->endMs ? &*it : nullptr;
}

bool MeterGaps::away(std::int64_t ms) const {
    return gapAt(ms) != nullptr;
}

// Whether a gap, with its settle time, touches the whole second around `ms`; record times are no
// finer than that. A gap from 10200 to 12700 with 1000 of settling reaches 13700, so second 13000
// is away and 14000 is not.
bool MeterGaps::recordAway(std::int64_t ms) const {
    // Division rounds toward zero, so times before 1970 are shifted first: -1 belongs to the
    // second at -1000.
    const std::int64_t second = (ms >= 0 ? ms : ms - 999) / 1000 * 1000;
    const std::int64_t next = second + 1000;
    // Gaps that start before the second ends; the later ones first, the nearest is enough but
    // for a settle time that reaches past the next gap's start.
    auto it = std::lower_bound(gaps_.begin(), gaps_.end(), next,
                               [](const Gap& g, std::int64_t t) { return g.startMs < t; });
    while (it != gaps_.begin()) {
        --it;
        // An open end is kept as it is, since adding to the marker would make it another value.
        const std::int64_t end = it->endMs == Gap::kOpen ? Gap::kOpen : it->endMs + it->settleMs;
        if (end > second) {
            return true;
        }
        // Earlier gaps end no later than this one and settle for at most kFirstFrameMs, so none of
        // them can reach the second either.
        if (it->endMs + kFirstFrameMs <= second) {
            return false;
        }
    }
    return false;
}

// Clips each gap to the range, whose ends may come in either order. For 0 to 10000 with gaps from
// 1000 to 2000 and from 9000 on, 2000 are missing: fraction 0.8, two gaps, longest 1000. Lost
// records count like an absent meter; settle time does not count.
Coverage MeterGaps::coverage(std::int64_t t0, std::int64_t t1) const {
    Coverage c;
    if (t1 < t0) {
        std::swap(t0, t1);
    }
    std::int64_t without = 0;
    for (const Gap& g : gaps_) {
        const std::int64_t a = std::max(g.startMs, t0);
        const std::int64_t b = std::min(g.endMs, t1);
        // A gap that merely touches the range's edge is passed over. The second half keeps a gap
        // around a range of zero length, where the fraction below is then 0.
        if (b < a || (b == a && !(g.startMs <= t0 && t0 < g.endMs))) {
            continue;
        }
        ++c.gaps;
        without += b - a;
        c.longestMs = std::max(c.longestMs, b - a);
    }
    if (t1 > t0) {
        c.presentFraction = 1.0 - static_cast<double>(without) / static_cast<double>(t1 - t0);
    } else {
        c.presentFraction = c.gaps > 0 ? 0.0 : 1.0;
    }
    return c;
}

QString coverageText(const Coverage& c, const QString& of) {
    QString text = QStringLiteral("meter present %1% of %2")
                       .arg(QString::number(c.presentFraction * 100, 'f', 1), of);
    if (c.gaps == 1) {
        text += QStringLiteral("; 1 gap of %1").arg(durationText(c.longestMs));
    } else if (c.gaps > 1) {
        text += QStringLiteral("; %1 gaps, the longest %2")
                    .arg(QString::number(c.gaps), durationText(c.longestMs));
    }
    return text;
}

QString gapText(const Gap& gap) {
    const QString from = dateText(gap.startMs) + QLatin1Char(' ') + clockText(gap.startMs, 1);
    // Asked first, because lost records do not mean that the meter was away, and such a stretch
    // has a known end.
    if (gap.recordsLost) {
        return QStringLiteral("%1\nfrom %2 for %3")
            .arg(gap.reason, from, durationText(gap.endMs - gap.startMs));
    }
    if (gap.endMs == Gap::kOpen) {
        return QStringLiteral("No meter: %1\nfrom %2, not back by the last event")
            .arg(gap.reason, from);
    }
    return QStringLiteral("No meter: %1\nfrom %2 for %3")
        .arg(gap.reason, from, durationText(gap.endMs - gap.startMs));
}

}  // namespace quvo::history
