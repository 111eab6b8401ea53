#include "net/outbound_queue.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <deque>

namespace quvo::net {
namespace {

QByteArray n(int k) {
    return QByteArray::number(k);
}

// Hands out up to `count` messages with mids from `mid` on; returns their payloads.
QList<QByteArray> send(OutboundQueue& queue, int count, int& mid) {
    QList<QByteArray> sent;
    for (int k = 0; k < count; ++k) {
        Outbound* next = queue.nextToSend();
        if (next == nullptr) {
            break;
        }
        sent.append(next->payload);
        queue.markSent(*next, mid++);
    }
    return sent;
}

TEST(OutboundQueue, KeepsEveryMessageUntilAcknowledgedAndSendsTheUnacknowledgedAgainInOrder) {
    OutboundQueue queue;
    for (int k = 1; k <= 5; ++k) {
        queue.push(Topic::Record, n(k));
    }
    int mid = 1;
    EXPECT_EQ(send(queue, 3, mid), (QList<QByteArray>{"1", "2", "3"}));
    EXPECT_EQ(queue.inFlight(), 3u);
    EXPECT_TRUE(queue.acknowledge(1));
    EXPECT_FALSE(queue.acknowledge(1));
    EXPECT_EQ(queue.size(), 4u);

    queue.connectionLost();  // 2 and 3 were in flight
    EXPECT_EQ(queue.inFlight(), 0u);
    EXPECT_EQ(send(queue, 10, mid), (QList<QByteArray>{"2", "3", "4", "5"}));
    for (int m = 4; m < mid; ++m) {
        EXPECT_TRUE(queue.acknowledge(m));
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.dropped(), 0u);
}

TEST(OutboundQueue, PastItsCapacityDropsTheOldestAndCountsThem) {
    OutboundQueue queue(3 * (OutboundQueue::kMessageOverhead + 1));  // three 1-byte messages
    int mid = 1;
    queue.push(Topic::Record, n(1));
    send(queue, 1, mid);  // 1 in flight
    for (int k = 2; k <= 6; ++k) {
        queue.push(Topic::Event, n(k));
    }
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.dropped(), 3u);      // 1 (in flight), 2 and 3
    EXPECT_FALSE(queue.acknowledge(1));  // the dropped one's answer finds nothing
    EXPECT_EQ(send(queue, 10, mid), (QList<QByteArray>{"4", "5", "6"}));
}

// A record as the recorder sends it: its time, a voltage that moves, the rest steady.
QByteArray record(int k) {
    const qint64 ms = 1'798'000'000'000 + 100LL * k;
    return QByteArray(R"({"time":")") +
           QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() +
           R"(","meter":"present","voltage_V":)" + QByteArray::number(4.2 - k * 1e-6, 'f', 4) +
           R"(,"current_mA":)" + QByteArray::number(500 + k % 7, 'f', 2) +
           R"(,"power_mW":2100.00,"resistance_kOhm":0.0084,"energy_mWh":)" +
           QByteArray::number(k * 0.0583, 'f', 4) + R"(,"charge_mAh":)" +
           QByteArray::number(k * 0.0139, 'f', 4) +
           R"(,"temperature_C":24.5,"note":"cell 7","port":1})";
}

TEST(OutboundQueue, ADayOfRecordsAtATenthOfASecondFitsTheDefaultAndComesBackInOrder) {
    OutboundQueue queue;
    constexpr int kDay = 24 * 3600 * 10;
    for (int k = 0; k < kDay; ++k) {
        queue.push(k % 1000 == 0 ? Topic::Event : Topic::Record, record(k));
    }
    EXPECT_EQ(queue.dropped(), 0u);
    EXPECT_EQ(queue.size(), static_cast<std::size_t>(kDay));
    EXPECT_LE(queue.bytes(), queue.capacityBytes());
    // The broker comes back: every message in order, a lost connection halfway sending the
    // unacknowledged ones again.
    int mid = 1;
    int sent = 0;   // the next record to be sent
    int acked = 0;  // the next record to be acknowledged
    std::deque<int> flight;
    bool lost = false;
    for (;;) {
        while (flight.size() < 3) {
            Outbound* m = queue.nextToSend();
            if (m == nullptr) {
                break;
            }
            ASSERT_EQ(m->payload, record(sent)) << sent;
            ASSERT_EQ(m->topic, sent % 1000 == 0 ? Topic::Event : Topic::Record);
            queue.markSent(*m, mid);
            flight.push_back(mid++);
            ++sent;
        }
        if (flight.empty()) {
            break;
        }
        if (!lost && acked == kDay / 2) {
            lost = true;
            queue.connectionLost();
            flight.clear();
            sent = acked;
            continue;
        }
        ASSERT_TRUE(queue.acknowledge(flight.front()));
        flight.pop_front();
        ++acked;
    }
    EXPECT_EQ(acked, kDay);
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.bytes(), 0u);
}

TEST(OutboundQueue, AtItsCapacityItDropsTheOldestPackedFirstAndKeepsTheNewest) {
    OutboundQueue queue(1 << 20);
    constexpr int kMany = 200'000;
    for (int k = 0; k < kMany; ++k) {
        queue.push(Topic::Record, record(k));
        ASSERT_LE(queue.bytes(), queue.capacityBytes());
    }
    EXPECT_GT(queue.dropped(), 0u);
    EXPECT_EQ(queue.dropped() + queue.size(), static_cast<std::size_t>(kMany));
    // What is left is the newest, in order, to the last one taken.
    int expected = kMany - static_cast<int>(queue.size());
    int mid = 1;
    while (Outbound* m = queue.nextToSend()) {
        ASSERT_EQ(m->payload, record(expected++));
        queue.markSent(*m, mid);
        queue.acknowledge(mid++);
    }
    EXPECT_EQ(expected, kMany);
}

}  // namespace
}  // namespace quvo::net
