#include "meter/meter_presence.hpp"

namespace quvo {

namespace {
constexpr int kSilenceCheckMs = 250;
}  // namespace

const char* presenceWord(Presence presence) {
    return presence == Presence::Present ? "present" : "away";
}

MeterPresence::MeterPresence(const Connection& connection, const Clock& clock, QObject* owner)
    : clock_(clock), silenceTimer_(owner) {
    silenceTimer_.setInterval(kSilenceCheckMs);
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
    if (time.wallMilliseconds() - *lastFrameMs_ > kFreshMs) {
        return {Presence::Away, QStringLiteral("no frame from the meter for more than 2 s")};
    }
    return {Presence::Present, {}};
}

void MeterPresence::frameDecoded() {
    lastFrameMs_ = clock_.now().wallMilliseconds();
    if (silent_) {
        silent_ = false;
        if (onSpeaking) {
            onSpeaking();
        }
    }
    noteChange();
}

void MeterPresence::linkChanged(const LinkStatus& status) {
    link_ = status;
    lastFrameMs_.reset();
    silent_ = false;
    linkSinceMs_ = clock_.now().wallMilliseconds();
    if (status.state == LinkState::Connected) {
        silenceTimer_.start();
    } else {
        silenceTimer_.stop();
    }
    noteChange();
}

void MeterPresence::check() {
    if (link_.state == LinkState::Connected && !silent_) {
        const std::int64_t since = lastFrameMs_.value_or(linkSinceMs_);
        if (clock_.now().wallMilliseconds() - since > kFreshMs) {
            silent_ = true;
            if (onSilent) {
                onSilent();
            }
        }
    }
    noteChange();
}

void MeterPresence::noteChange() {
    const PresenceStatus status = now();
    if (status.presence != reported_) {
        reported_ = status.presence;
        if (onChanged) {
            onChanged(status);
        }
    }
}

}  // namespace quvo
