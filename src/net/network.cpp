/*
 * Fans the recorder's output out to a broker publisher and a web server. start() makes the ones
 * the config names; until then, and for an outlet not asked for, the pointers are null and calls
 * pass over it. link() turns the port and meter state into one presence for both, while record(),
 * event() and result() hand on finished JSON. Messages for the user go through tell(), which moves
 * them to the context's thread.
 */
#include "net/network.hpp"

#include <cmath>

#ifdef QUVO_HAVE_MQTT
#include "net/mqtt_publisher.hpp"
#endif
#ifdef QUVO_HAVE_HTTP
#include "net/http_service.hpp"
#endif

namespace quvo::net {

#ifndef QUVO_HAVE_MQTT
// Never made: this build has no broker client.
class MqttPublisher {};
#endif
#ifndef QUVO_HAVE_HTTP
// Complete though empty: the destructor deletes http_ through std::unique_ptr, which does not
// compile for a type that is only declared.
class HttpService {};
#endif

bool Network::mqttBuiltIn() {
#ifdef QUVO_HAVE_MQTT
    return true;
#else
    return false;
#endif
}

bool Network::httpBuiltIn() {
#ifdef QUVO_HAVE_HTTP
    return true;
#else
    return false;
#endif
}

Network::Network(NetConfig config, QObject* context) : config_(std::move(config)) {
    // A QObject can be pushed only from the thread it lives on, here the one running this
    // constructor. Once moved, relay_ makes the calls queued by tell() run in the context's event
    // loop.
    if (relay_.thread() != context->thread()) {
        relay_.moveToThread(context->thread());
    }
}

Network::~Network() {
    stop();
}

// May be called off the context's thread. The call is queued even on that thread, so onMessage
// never runs inside start(). What is still queued when relay_ is destroyed is discarded, so the
// captured `this` is not used after that.
void Network::tell(const QString& text) {
    QMetaObject::invokeMethod(
        &relay_,
        [this, text] {
            if (onMessage) {
                onMessage(text);
            }
        },
        Qt::QueuedConnection);
}

// The broker comes first because the web server's callback copies mqtt_ when it is made. An error
// from the web part leaves an already started publisher running until stop().
std::optional<QString> Network::start() {
    if (config_.mqtt) {
#ifdef QUVO_HAVE_MQTT
        // Its notices stop with its stop, before this object goes.
        mqtt_ = std::make_shared<MqttPublisher>(*config_.mqtt,
                                                [this](bool, const QString& text) { tell(text); });
        // Away until link() reports a meter, in step with present_, and set before the publisher
        // starts.
        mqtt_->setStatus(MeterStatus::Away);
        mqtt_->start();
        if (!config_.mqtt->tls && !config_.mqtt->password.isEmpty()) {
            tell(
                QStringLiteral("warning: the broker's password goes over plain mqtt://, readable "
                               "on the network; use mqtts:// (with --mqtt-cafile for the lab's "
                               "own authority)"));
        }
#else
        return QStringLiteral(
            "--mqtt: this quvo-record was built without MQTT (libmosquitto-dev "
            "was missing)");
#endif
    }
    if (config_.http) {
#ifdef QUVO_HAVE_HTTP
        // The server's thread asks its own share of the publisher, never this object.
        http_ = std::make_unique<HttpService>(*config_.http, [publisher = mqtt_] {
            BrokerState broker;
#ifdef QUVO_HAVE_MQTT
            if (publisher) {
                const MqttPublisher::Stats stats = publisher->stats();
                broker = {true,          stats.connected, stats.queued,
                          stats.dropped, stats.sent,      publisher->brokerName()};
            }
#endif
            return broker;
        });
        if (const std::optional<QString> error = http_->start()) {
            http_.reset();
            return QStringLiteral("--http: cannot listen on %1 port %2: %3")
                .arg(config_.http->address.toString())
                .arg(config_.http->port)
                .arg(*error);
        }
        tell(
            QStringLiteral("serving the live page on %1 (metrics on %1metrics)").arg(http_->url()));
#else
        return QStringLiteral(
            "--http: this quvo-record was built without its web server "
            "(qt6-httpserver-dev was missing)");
#endif
    }
    return std::nullopt;
}

// The destructor calls this again after an explicit stop(), so both outlets' own stop() must bear
// a second call.
void Network::stop() {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        // A thread that waits on the system for the broker's address is let go with what it
        // works on (its own share of it), and tells nothing from now on.
        mqtt_->stop();
    }
#endif
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->stop();
    }
#endif
}

QString Network::statusNote() const {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        const MqttPublisher::Stats stats = mqtt_->stats();
        if (stats.connected) {
            return QStringLiteral("broker up");
        }
        return QStringLiteral("broker away, %1 waiting").arg(stats.queued);
    }
#endif
    return {};
}

void Network::recordInterval([[maybe_unused]] int periodMs) {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_ && periodMs > 0) {
        // What a packed record costs in the queue, with room: the test of a day measures about
        // 19 bytes for records whose readings move little.
        constexpr double kPackedRecordBytes = 48;
        const double mib = static_cast<double>(config_.mqtt->queueBytes) / (1 << 20);
        // For 1 MiB at 1000 ms, 1048576 / 48 is about 21845 records, or 6.07 hours, shown as 6.1.
        // The 64 MiB default gives 388, shown whole because two digits in 'g' format would read
        // 3.9e+02.
        const double hours = static_cast<double>(config_.mqtt->queueBytes) / kPackedRecordBytes *
                             periodMs / 3'600'000.0;
        QString text = QStringLiteral(
                           "while the broker is away, messages wait in up to %1 MiB of memory "
                           "(--mqtt-queue-mb): about %2 h of records at %3 s")
                           .arg(mib)
                           .arg(hours >= 100 ? QString::number(std::floor(hours), 'f', 0)
                                             : QString::number(hours, 'g', 2))
                           .arg(periodMs / 1000.0);
        // Hours grow in step with the queue, so the size is scaled to a day and rounded up: 1 MiB
        // lasting 6.07 hours gives 3.96, hence 4. The check for a period above 0 keeps the divisor
        // from being zero.
        if (hours < 24) {
            text += QStringLiteral(", less than a day: --mqtt-queue-mb %1 keeps one")
                        .arg(std::ceil(mib * 24 / hours));
        }
        tell(text);
    }
#endif
}

void Network::setPresent(bool present) {
    // Only a change from present to away counts as a loss, so reports before a meter is first seen
    // add nothing.
    if (present_ && !present) {
        ++losses_;
    }
    present_ = present;
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        mqtt_->setStatus(present ? MeterStatus::Online : MeterStatus::Away);
    }
#endif
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->presence({link_.connected, present, link_.device, losses_});
    }
#endif
}

void Network::record(const QByteArray& json) {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        mqtt_->publish(Topic::Record, json);
    }
#endif
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->record(json);
    }
#endif
}

void Network::event([[maybe_unused]] const QByteArray& json) {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        mqtt_->publish(Topic::Event, json);
    }
#endif
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->event(json);
    }
#endif
}

void Network::result([[maybe_unused]] const QByteArray& json) {
#ifdef QUVO_HAVE_MQTT
    if (mqtt_) {
        mqtt_->publish(Topic::Result, json);
    }
#endif
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->result(json);
    }
#endif
}

void Network::run([[maybe_unused]] const RunState& state) {
#ifdef QUVO_HAVE_HTTP
    if (http_) {
        http_->run(state);
    }
#endif
}

void Network::link(const LinkState& state) {
    // Stored first, because setPresent() passes link_'s port state and device to the web server.
    link_ = state;
    setPresent(state.connected && state.meterPresent);  // a lost port is away at once
}

}  // namespace quvo::net
