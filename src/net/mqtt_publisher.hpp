#pragma once
// Publishes to an MQTT broker with libmosquitto, from a thread of its own: every record, event
// and result at QoS 1 in the order they came, and a retained PREFIX/status ("online", "away" or
// "offline", the last as the connection's will, so a killed recorder shows offline). While the
// broker is away the messages wait in a bounded queue and the publisher reconnects by itself,
// with a back-off from 1 s to 30 s; on its return the waiting messages go first, in order.
//
// The caller's thread only takes a lock for as long as a queue push: no call waits for the
// network.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "net/net_config.hpp"
#include "net/outbound_queue.hpp"

struct mosquitto;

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
    // for a person.
    MqttPublisher(MqttConfig config, std::function<void(bool up, const QString& text)> notice,
                  std::size_t capacity = OutboundQueue::kDefaultCapacity);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void start();
    // Sends "offline", and what still waits, for up to `grace`; then disconnects and ends the
    // thread. False when the thread is still held by the system (a name lookup of the broker
    // that does not answer): then this object must outlive the process, which ends soon anyway.
    bool stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

    void publish(Topic topic, QByteArray payload);
    void setStatus(MeterStatus status);
    Stats stats() const;

    // What a topic is called under this publisher's prefix.
    QByteArray topicName(const char* leaf) const;
    // "mqtt://host:port".
    QString brokerName() const;

  private:
    void run();
    bool connectOnce();
    void dropConnection(const QString& why);
    void pump();
    void wake();
    void onConnect(int rc);
    void onPublish(int mid);
    void publishDiscovery();

    const MqttConfig config_;
    const std::function<void(bool, const QString&)> notice_;

    mutable std::mutex mutex_;  // guards queue_, status_, stopping_, sent_
    OutboundQueue queue_;
    MeterStatus status_ = MeterStatus::Away;
    bool stopping_ = false;
    std::uint64_t sent_ = 0;
    std::atomic<bool> connected_{false};

    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;  // the thread has left run()

    // The publisher thread's own.
    int wakeFd_ = -1;
    std::thread thread_;
    mosquitto* mosq_ = nullptr;
    bool sessionUp_ = false;  // CONNACK accepted on this connection
    bool everUp_ = false;
    QString refusal_;      // why this connection attempt failed, when it is known
    QString toldFailure_;  // the failure last told, so a broker that stays away is told once
    MeterStatus statusSent_ = MeterStatus::Offline;
    bool statusSentValid_ = false;
    int statusMid_ = 0;
    bool statusAcked_ = false;
    std::uint64_t droppedTold_ = 0;
    std::chrono::milliseconds backoff_{0};
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::steady_clock::time_point stopBy_{};
};

}  // namespace quvo::net
