// The MQTT publisher on its own against a real mosquitto broker on a free loopback port.

#include "net/mqtt_publisher.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

MqttConfig brokerAt(const Broker& broker, const char* prefix) {
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = broker.port();
    config.prefix = QLatin1String(prefix);
    return config;
}

TEST(MqttPublisher, EveryMessageIsAcknowledgedOnceThePublishersMessageIdsComeRound) {
    Broker broker;
    ASSERT_TRUE(broker.start());
    std::atomic<bool> up{false};
    MqttPublisher publisher(brokerAt(broker, "wrap"), [&](bool isUp, const QString&) {
        if (isUp) {
            up = true;
        }
    });
    publisher.setStatus(MeterStatus::Online);
    publisher.start();
    ASSERT_TRUE(waitFor([&] { return up.load(); }, 10000));

    // A connection numbers its messages 1 to 65,535 and then starts again: more than that many
    // reach one of the status's old numbers.
    constexpr std::uint64_t kMessages = 66'000;
    for (std::uint64_t k = 0; k < kMessages; ++k) {
        publisher.publish(Topic::Record, QByteArray::number(k));
    }
    EXPECT_TRUE(waitFor([&] { return publisher.stats().sent + 1 >= kMessages; }, 60000))
        << publisher.stats().sent;
    EXPECT_TRUE(waitFor([&] { return publisher.stats().queued == 0; }, 2000))
        << publisher.stats().queued << " still waiting for an acknowledgement";
    EXPECT_EQ(publisher.stats().sent, kMessages);
    EXPECT_TRUE(publisher.stop());
}

}  // namespace
}  // namespace quvo::net::test
