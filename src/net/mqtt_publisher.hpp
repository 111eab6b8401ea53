#pragma once
// Publishes to an MQTT broker with libmosquitto, from a thread of its own: every record, event
// and result at QoS 1 in the order they came, and a retained PREFIX/status ("online", "away" or
// "offline", the last as the connection's will, so a killed recorder shows offline). While the
// broker is away the messages wait in a queue bounded in memory (config.queueBytes) and the
// publisher reconnects by itself, with a back-off from 1 s to 30 s; on its return the waiting
// messages go first, in order.
//
// The caller's thread only takes a lock for as long as a queue push: no call waits for the
// network, and a stop waits at most for its grace (and a moment), never for the system.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "net/net_config.hpp"
#include "net/outbound_queue.hpp"

namespace quvo::net {

enum class MeterStatus { Online, Away, Offline };

class MqttPublisher {
  public:
    struct Stats {
        bool connected = false;
        std::uint64_t queued = 0;
        std::uint64_t dropped = 0;
        std::uint64_t sent = 0;
    };

    // `notice` runs on the publisher's thread: the broker came (up) or went (!up), with a text
    // for a person. Never after stop() has returned.
    MqttPublisher(MqttConfig config, std::function<void(bool up, const QString& text)> notice);
    // Stops, without a grace for what still waits.
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void start();
    // Sends "offline", and what still waits, for up to `grace`; then disconnects and ends the
    // thread. False when the thread is still held by the system (a name lookup of the broker
    // that does not answer): it is let go, holding what it works on, and ends by itself when the
    // system lets it, reaching nothing of its owner.
    bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

    void publish(Topic topic, QByteArray payload);
    void setStatus(MeterStatus status);
    Stats stats() const;

    // What a topic is called under this publisher's prefix.
    QByteArray topicName(const char* leaf) const;
    // "mqtt://host:port".
    QString brokerName() const;

  private:
    // The connection, its queue and its state: shared by this object and its thread, so a
    // thread let go at the stop keeps it for as long as it runs.
    class Session;

    std::shared_ptr<Session> session_;
    std::thread thread_;
};

}  // namespace quvo::net
