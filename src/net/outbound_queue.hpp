#pragma once
// The messages waiting for the broker, oldest first, in the order they were taken. Bounded: past
// its capacity the oldest message goes, and is counted, so that a broker away for a week costs a
// known amount of memory. A message stays until the broker has acknowledged it, so one that was
// in flight when the connection broke is sent again on the next one.

#include <QByteArray>
#include <cstdint>
#include <deque>
#include <optional>

namespace quvo::net {

enum class Topic { Record, Event, Result };

struct Outbound {
    Topic topic = Topic::Record;
    QByteArray payload;
    int mid = 0;  // the client library's message id while in flight on this connection; else 0
    std::uint64_t serial = 0;  // its place in the order of all messages taken, from 1
};

class OutboundQueue {
  public:
    // A day of records at one a second, with room for the day's events.
    static constexpr std::size_t kDefaultCapacity = 100'000;

    explicit OutboundQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    void push(Topic topic, QByteArray payload);
    // The oldest message not yet handed to the connection, or null.
    Outbound* nextToSend();
    std::size_t inFlight() const { return inFlight_; }
    void markSent(Outbound& message, int mid);
    // The broker acknowledged the message with this id; false when no message has it (one
    // dropped while in flight).
    bool acknowledge(int mid);
    // The connection is gone: every message is to be sent again on the next one, in order.
    void connectionLost();

    std::size_t size() const { return messages_.size(); }
    std::uint64_t dropped() const { return dropped_; }
    std::size_t capacity() const { return capacity_; }

  private:
    std::deque<Outbound> messages_;
    std::size_t capacity_;
    std::size_t inFlight_ = 0;  // messages_[0, inFlight_) carry a mid
    std::uint64_t dropped_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace quvo::net
