#pragma once
// When the meter was not there, from the day's events files beside the day's files: the gaps
// (from the meter lost, silent, disconnected, or the program stopped or started, until it was
// back), the events themselves as marks for the time axis, and how much of a stretch of time the
// meter covered. Records taken in a gap are no readings: the time line leaves their measured
// values out. Without an events file there are no gaps and no marks, as before.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "history/data/day_file.hpp"
#include "log/event_log.hpp"

namespace quvo::history {

// The readouts that come from the meter; energy and charge are counted by the program.
inline constexpr std::array<Channel, 5> kMeasuredChannels = {
    Channel::Voltage, Channel::Current, Channel::Power, Channel::Resistance, Channel::Temperature};
inline bool isMeasured(Channel c) {
    return c != Channel::Energy && c != Channel::Charge;
}

struct Gap {
    static constexpr std::int64_t kOpen = std::numeric_limits<std::int64_t>::max();
    std::int64_t startMs = 0;
    std::int64_t endMs = kOpen;  // kOpen: the meter was not back by the last event
    QString reason;
    // After the line opens again the readouts read "0" until the meter's first frame is in: a
    // record this long after the end still holds no reading.
    std::int64_t settleMs = 0;
    // Not the meter away: records that the program could not keep (a full disk, the folder gone),
    // as its "records-lost" event names them.
    bool recordsLost = false;
};

// An event as the plot keeps it: its time, and where its line is, so that a day of a million
// events costs a few bytes each; the tool tip reads the line again (MeterGaps::markText).
struct EventMark {
    std::int64_t ms = 0;
    std::int32_t source = 0;  // the events file (EventIndex::paths); -1: `offset` is into texts
    qint64 offset = 0;        // of the event's line in it
};

// What one event says about the meter: it starts a gap (with the reason), ends one, or neither.
// A "records-lost" event names a stretch without records of its own, from `lostFrom` until
// `lostUntil`: it counts as two steps, LostFrom and LostUntil, at those times.
struct EventEffect {
    enum class Kind : std::uint8_t { Away, Back, None, LostFrom, LostUntil };
    Kind kind = Kind::None;
    bool frame = false;  // back with a frame already in (the meter speaking again)
    QString reason;
    std::int64_t lostFrom = 0;
    std::int64_t lostUntil = 0;
};
EventEffect effectOf(const dailylog::Event& event);

class EventIndex;

// How much of a stretch the meter was there for.
struct Coverage {
    double presentFraction = 1;
    int gaps = 0;
    std::int64_t longestMs = 0;
};

class MeterGaps {
  public:
    // The events of every open day, in any order.
    void setEvents(std::vector<dailylog::Event> events);
    // The events of the indexed files.
    void setEvents(const EventIndex& index);

    bool empty() const { return marks_.empty(); }
    const std::vector<Gap>& gaps() const { return gaps_; }
    // In time order.
    const std::vector<EventMark>& marks() const { return marks_; }
    // The event and its keys, for a tool tip: "2021-03-15 11:37:07.3 meter-lost\nreason: ..."
    QString markText(const EventMark& mark) const;

    // Whether the time `ms` (the wall clock, as the time line counts it) lies in a gap.
    bool away(std::int64_t ms) const;
    // Whether a record of the day's file at `ms` may have been taken without the meter. The file
    // counts whole seconds (its records of one second are spread over it), so a record counts
    // as away when its second meets a gap, or the moment after one before the first frame.
    bool recordAway(std::int64_t ms) const;
    // The gap that holds `ms`, or nullptr.
    const Gap* gapAt(std::int64_t ms) const;
    // Over [t0, t1]: the share without a gap, the gaps that reach into it and the longest part
    // of one inside it.
    Coverage coverage(std::int64_t t0, std::int64_t t1) const;

  private:
    struct Step {
        std::int64_t ms;
        EventEffect::Kind kind;
        bool frame;
        std::size_t reason;  // what `reason` of makeGaps() takes
    };
    // The gaps of steps in time order; `reason(id)` is the reason of a step's `reason`.
    template <typename Reason>
    void makeGaps(const std::vector<Step>& steps, const Reason& reason);
    void addLost(const std::vector<Gap>& lost);

    std::vector<Gap> gaps_;  // in time order, none overlapping
    std::vector<EventMark> marks_;
    QStringList sources_;  // the events files the marks point into
    QStringList texts_;    // the marks' texts, for events given whole
};

// "meter present 97.3% of the selection; 2 gaps, the longest 41 s"
QString coverageText(const Coverage& coverage, const QString& of);
// The gap's tool tip: its reason, its start and its length ("until the end" while still open).
QString gapText(const Gap& gap);

}  // namespace quvo::history
