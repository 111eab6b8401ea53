#pragma once
// Whether the meter is there, stated once for every program that runs the meter: present while
// the link is connected and a frame was decoded within the last two seconds (the window of the
// stale-readout reset), otherwise away, with the reason. A lost device is away at once; so is a
// new connection until its first frame. The recorder's records, the events file and whatever
// else needs it read it here rather than from the indicator's colour or tool tip.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "link/connection.hpp"
#include "state/clock.hpp"

namespace quvo {

enum class Presence { Present, Away };

struct PresenceStatus {
    Presence presence = Presence::Away;
    QString reason;  // why away; empty while present
    bool present() const { return presence == Presence::Present; }
};

// "present" or "away", as the records and the events say it.
const char* presenceWord(Presence presence);

class MeterPresence : public QObject {
    Q_OBJECT

  public:
    // A frame older than this many milliseconds no longer counts.
    static constexpr std::int64_t kFreshMs = 2000;

    // `owner` parents the timer that notices a line gone silent.
    MeterPresence(const Connection& connection, const Clock& clock, QObject* owner);

    // At `time`, as the clock gives it.
    PresenceStatus at(const LocalTime& time) const;
    PresenceStatus now() const { return at(clock_.now()); }
    LinkStatus link() const { return link_; }

    // The decoder stamped a frame, now or at `time` (the clock's time it stamped it with).
    void frameDecoded() { frameDecoded(clock_.now()); }
    void frameDecoded(const LocalTime& time);
    // The link changed (Connection::onStatusChanged): frames of an earlier link no longer count.
    void linkChanged(const LinkStatus& status) { linkChanged(status, clock_.now()); }
    void linkChanged(const LinkStatus& status, const LocalTime& time);
    // Looks whether an open line went silent (no frame for more than two seconds since the last
    // frame or since it opened); the timer runs this when the newest frame goes stale.
    void check();

    // The open line went silent, and spoke again after that.
    std::function<void()> onSilent;
    std::function<void()> onSpeaking;
    // The clock's reading at which the latest frame, link change or check was seen: the moment
    // of a change that onSilent, onSpeaking and changed() tell of, so that the events and the
    // run's gaps put it at the same millisecond.
    const LocalTime& seenAt() const { return seenAt_; }

  signals:
    // After every change of `now().presence` that this notices (a frame, a link change, check()).
    void changed(const PresenceStatus& status);

  private:
    void noteChange();
    PresenceStatus atSeen() const { return at(seenAt_); }
    void armSilenceCheck();

    const Clock& clock_;
    LocalTime seenAt_;
    QTimer silenceTimer_;
    LinkStatus link_;
    std::int64_t linkSinceMs_ = 0;
    std::optional<std::int64_t> lastFrameMs_;  // of this link
    // The monotonic time the silence check is armed for (last armed; meaningless while it is
    // stopped).
    std::int64_t checkDueMs_ = 0;
    bool silent_ = false;
    Presence reported_ = Presence::Away;
};

}  // namespace quvo
