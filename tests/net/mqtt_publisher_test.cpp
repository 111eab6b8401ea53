// The MQTT publisher on its own against a real mosquitto broker on a free loopback port.

#include "net/mqtt_publisher.hpp"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

// The port is read at the time of the call, so the test starts the broker first.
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
    // The status is set before the start, so it is there to be sent as soon as the connection is
    // up and takes one of the low message numbers. The 66,000 records then run 465 past 65,535,
    // far enough to use those numbers a second time.
    publisher.setStatus(MeterStatus::Online);
    publisher.start();
    ASSERT_TRUE(waitFor([&] { return up.load(); }, 10000));

    // A connection numbers its messages 1 to 65,535 and then starts again: more than that many
    // reach one of the status's old numbers.
    constexpr std::uint64_t kMessages = 66'000;
    for (std::uint64_t k = 0; k < kMessages; ++k) {
        publisher.publish(Topic::Record, QByteArray::number(k));
    }
    // This wait is content with one message short of the total; the exact count is checked only
    // after the queue has drained. That count equals the records alone, so the status is not part
    // of it.
    EXPECT_TRUE(waitFor([&] { return publisher.stats().sent + 1 >= kMessages; }, 60000))
        << publisher.stats().sent;
    EXPECT_TRUE(waitFor([&] { return publisher.stats().queued == 0; }, 2000))
        << publisher.stats().queued << " still waiting for an acknowledgement";
    EXPECT_EQ(publisher.stats().sent, kMessages);
    EXPECT_TRUE(publisher.stop());
}

TEST(MqttPublisher, ABrokerThatTakesTheConnectionAndNeverAnswersIsSaidSoAndTriedAgain) {
    QTcpServer silent;  // accepts, reads nothing, answers nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The accepted sockets are kept here because destroying one would close its connection, and
    // the publisher would then see a disconnect instead of silence. Being declared after the
    // server, they are also deleted before it, which matters as the server is their parent.
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (silent.hasPendingConnections()) {
            taken.emplace_back(silent.nextPendingConnection());
        }
    });
    MqttConfig config;
    config.host = QStringLiteral("127.0.0.1");
    config.port = silent.serverPort();
    config.prefix = QStringLiteral("silent");
    // This is the 0.8 s expected in the notice, and it is short enough for a second attempt to fit
    // in the waits below.
    config.answerTimeout = std::chrono::milliseconds(800);
    std::mutex mutex;
    QStringList notices;
    // The callback uses the mutex and the list by reference, so both are declared before the
    // publisher and outlive it.
    MqttPublisher publisher(config, [&](bool, const QString& text) {
        const std::lock_guard lock(mutex);
        notices << text;
    });
    // Queued before the start, this message can never be acknowledged, so it must still be counted
    // as the one waiting after two attempts.
    publisher.publish(Topic::Record, "{}");
    publisher.start();
    const auto told = [&] {
        const std::lock_guard lock(mutex);
        return notices.join(u'\n');
    };
    ASSERT_TRUE(waitFor([&] { return !told().isEmpty(); }, 5000));
    EXPECT_TRUE(told().contains(QLatin1String("no answer to the connection within 0.8 s")))
        << told().toStdString();
    EXPECT_FALSE(told().contains(QLatin1String("Unknown"))) << told().toStdString();
    // It tries again by itself after its back-off, and the message still waits.
    EXPECT_TRUE(waitFor([&] { return taken.size() >= 2; }, 5000)) << taken.size();
    EXPECT_EQ(publisher.stats().queued, 1u);
    EXPECT_TRUE(publisher.stop());
}

}  // namespace
}  // namespace quvo::net::test
