#pragma once
// The messages waiting for the broker, oldest first, in the order they were taken. Bounded in
// memory: past its capacity in bytes the oldest messages go, and are counted, so that a broker
// away for a week costs a known amount of memory. Behind the few at its head the messages are kept
// packed (zlib) in blocks, records of one meter being much alike: a day of records at 0.1 s fits
// the default. A message stays until the broker has acknowledged it, so one that was in flight
// when the connection broke is sent again on the next one.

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
    static constexpr std::size_t kDefaultBytes = std::size_t{64} << 20;
    // What a message kept as it is costs besides its payload (its array, its place in the queue).
    static constexpr std::size_t kMessageOverhead = 96;
    // Messages packed together; a block costs its packed bytes and this.
    static constexpr std::size_t kBlock = 512;
    static constexpr std::size_t kBlockOverhead = 128;

    explicit OutboundQueue(std::size_t capacityBytes = kDefaultBytes) : capacity_(capacityBytes) {}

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

    std::size_t size() const { return head_.size() + packedCount_ + tail_.size(); }
    std::uint64_t dropped() const { return dropped_; }
    std::size_t capacityBytes() const { return capacity_; }
    // What it holds, as counted against its capacity.
    std::size_t bytes() const { return bytes_; }

  private:
    struct Block {
        QByteArray packed;
        std::size_t count = 0;
    };
    static std::size_t cost(const Outbound& m) {
        return static_cast<std::size_t>(m.payload.size()) + kMessageOverhead;
    }
    static std::size_t cost(const Block& b) {
        return static_cast<std::size_t>(b.packed.size()) + kBlockOverhead;
    }
    void pack();
    void unpackFront();
    void dropOldest();

    // In order: head_ (in flight first, then the next to send), blocks_, tail_ (the newest).
    std::deque<Outbound> head_;
    std::deque<Block> blocks_;
    std::deque<Outbound> tail_;
    std::size_t packedCount_ = 0;
    std::size_t capacity_;
    std::size_t bytes_ = 0;
    std::size_t inFlight_ = 0;  // head_[0, inFlight_) carry a mid
    std::uint64_t dropped_ = 0;
    std::uint64_t taken_ = 0;
};

}  // namespace quvo::net
