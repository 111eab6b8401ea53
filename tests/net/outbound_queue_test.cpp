#include "net/outbound_queue.hpp"

#include <gtest/gtest.h>

#include <QList>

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
    OutboundQueue queue(100);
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
    OutboundQueue queue(3);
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

    // The default holds a day of records at one a second.
    EXPECT_GE(OutboundQueue().capacity(), 86'400u);
}

}  // namespace
}  // namespace quvo::net
