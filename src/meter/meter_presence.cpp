#include "meter/meter_presence.hpp"

#include <algorithm>

namespace quvo {

const char* presenceWord(Presence presence) {
    return presence == Presence::Present ? "present" : "away";
}

MeterPresence::MeterPresence(const Connection& connection, const Clock& clock, QObject* owner)
    : clock_(clock), silenceTimer_(owner) {
    // Armed for the moment the newest frame goes stale, not polled: frames keep moving it on, so
    // it fires only for a line gone quiet.
    silenceTimer_.setSingleShot(true);
    silenceTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&silenceTimer_, &QTimer::timeout, [this] { check(); });
    link_ = connection.status();
}

PresenceStatus MeterPresence::at(const LocalTime& time) const {
    switch (link_.state) {
        case LinkState::Idle:
            return {Presence::Away, QStringLiteral("not connected")};
        case LinkState::ConnectFailed:
            return {Presence::Away, QStringLiteral("connect failed: %1").arg(link_.reason)};
        case LinkState::Lost:
            return {Presence::Away, QStringLiteral("the meter went away: %1").arg(link_.reason)};
        case LinkState::Disconnected:
            return {Presence::Away, QStringLiteral("disconnected")};
        case LinkState::Connected:
            break;
    }
    if (!lastFrameMs_) {
        return {Presence::Away, QStringLiteral("no frame from the meter yet")};
    }
    if (time.steadyMs - *lastFrameMs_ > kFreshMs) {
        return {Presence::Away, QStringLiteral("no frame from the meter for more than 2 s")};
    }
    return {Presence::Present, {}};
}

void MeterPresence::frameDecoded(const LocalTime& time) {
    seenAt_ = time;
    lastFrameMs_ = time.steadyMs;
    if (silent_) {
        silent_ = false;
        armSilenceCheck();
        if (onSpeaking) {
            onSpeaking();
        }
    } else if (checkDueMs_ - *lastFrameMs_ < kFreshMs / 2 && link_.state == LinkState::Connected) {
        // Re-armed only when due within a second (about once a second while frames come); a
        // quiet line is still found 2001 ms after its last frame.
        armSilenceCheck();
    }
    // Only the first frame after an absence changes anything (reported_ is present only while
    // the link is connected).
    if (reported_ != Presence::Present) {
        noteChange();
    }
}

void MeterPresence::linkChanged(const LinkStatus& status, const LocalTime& time) {
    seenAt_ = time;
    link_ = status;
    lastFrameMs_.reset();
    silent_ = false;
    linkSinceMs_ = time.steadyMs;
    if (status.state == LinkState::Connected) {
        armSilenceCheck();
    } else {
        silenceTimer_.stop();
    }
    noteChange();
}

void MeterPresence::check() {
    if (link_.state == LinkState::Connected && !silent_) {
        const std::int64_t since = lastFrameMs_.value_or(linkSinceMs_);
        seenAt_ = clock_.now();
        if (seenAt_.steadyMs - since > kFreshMs) {
            silent_ = true;
            if (onSilent) {
                onSilent();
            }
        }
    }
    armSilenceCheck();
    noteChange();
}

void MeterPresence::armSilenceCheck() {
    if (link_.state != LinkState::Connected || silent_) {
        silenceTimer_.stop();  // a frame arms it again
        return;
    }
    // The first millisecond at which the newest frame (or the link's opening) is more than two
    // seconds old.
    const std::int64_t since = lastFrameMs_.value_or(linkSinceMs_);
    checkDueMs_ = since + kFreshMs + 1;
    const std::int64_t wait = checkDueMs_ - clock_.now().steadyMs;
    silenceTimer_.start(static_cast<int>(std::clamp<std::int64_t>(wait, 0, kFreshMs + 1)));
}

void MeterPresence::noteChange() {
    const PresenceStatus status = atSeen();
    if (status.presence != reported_) {
        reported_ = status.presence;
        emit changed(status);
    }
}

}  // namespace quvo
