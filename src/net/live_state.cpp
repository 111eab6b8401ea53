/*
 * Keeps the newest of each kind of news and derives the metrics from it. record() stores the text
 * as it came and its figures, and returns what the chart needs; the setters replace what was
 * there.
 */
#include "net/live_state.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace quvo::net {

std::optional<LiveState::Taken> LiveState::record(const QByteArray& json) {
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Stored and counted even when the text does not parse: the object is then empty and the
    // figures come from that.
    latest_ = json;
    figures_ = figuresOf(object);
    ++records_;
    const QDateTime time =
        QDateTime::fromString(object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    // The instant of the last record whose time did read stays in lastTime_.
    if (!time.isValid()) {
        return std::nullopt;
    }
    lastTime_ = time.toMSecsSinceEpoch();
    return Taken{*lastTime_, *figures_};
}

void LiveState::event(const QByteArray& json) {
    lastEvent_ = json;
    // A match on the bytes, so it needs JSON without a space after the colon.
    if (json.contains("\"event\":\"run-")) {
        lastRunEvent_ = json;  // the run's state for a page opened later
    }
}

MetricsState LiveState::metrics() const {
    MetricsState m;
    m.latest = figures_;
    m.meterPresent = presence_.meterPresent;
    m.connected = presence_.connected;
    m.records = records_;
    m.meterLosses = presence_.meterLosses;
    if (lastTime_) {
        m.lastRecordSeconds = static_cast<double>(*lastTime_) / 1000.0;
    }
    const BrokerState b = broker();
    m.mqtt = b.asked;
    m.brokerUp = b.up;
    m.mqttQueued = b.queued;
    m.mqttDropped = b.dropped;
    m.mqttSent = b.sent;
    m.run = run_;
    m.warningActive = run_ ? run_->warningActive : std::nullopt;
    return m;
}

}  // namespace quvo::net
