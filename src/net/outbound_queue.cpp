/*
 * Keeps messages in order across three stores: once head_ is full, new ones join tail_, a full
 * tail_ is compressed into blocks_, and head_ is refilled from the oldest block as sending
 * proceeds. The caller takes a message with nextToSend(), reports it with markSent() and removes
 * it with acknowledge(). bytes_ follows each change of size, so packed messages count at their
 * packed size. Nothing here locks, so calls must not overlap.
 */
#include "net/outbound_queue.hpp"

#include <QDataStream>
#include <QIODevice>
#include <algorithm>

namespace quvo::net {

namespace {

// The head holds this many plain messages before newer ones go to blocks: enough for the
// connection's window and the next ones, few enough to cost little.
constexpr std::size_t kHeadMessages = 2 * OutboundQueue::kBlock;

}  // namespace

void OutboundQueue::push(Topic topic, QByteArray payload) {
    Outbound message{topic, std::move(payload), 0, ++taken_};
    bytes_ += cost(message);
    // Straight to head_ only while nothing waits behind it, or a new message would overtake older
    // ones.
    if (blocks_.empty() && tail_.empty() && head_.size() < kHeadMessages) {
        head_.push_back(std::move(message));
    } else {
        tail_.push_back(std::move(message));
        if (tail_.size() >= kBlock) {
            pack();
        }
    }
    // A message that alone exceeds the capacity empties the queue and then goes itself.
    while (bytes_ > capacity_ && size() > 0) {
        dropOldest();
    }
}

// mid is not written, since nothing in tail_ is in flight. 512 payloads of 300 bytes count as 512
// * 396 = 202752 before packing, and as the compressed size plus 128 after it.
void OutboundQueue::pack() {
    QByteArray plain;
    QDataStream out(&plain, QIODevice::WriteOnly);
    for (const Outbound& m : tail_) {
        out << static_cast<quint8>(m.topic) << static_cast<quint64>(m.serial) << m.payload;
        bytes_ -= cost(m);
    }
    Block block{qCompress(plain), tail_.size()};
    bytes_ += cost(block);
    packedCount_ += block.count;
    blocks_.push_back(std::move(block));
    tail_.clear();
}

// Unpacked messages count in full again, so bytes_ may exceed the capacity until the next push()
// trims it.
void OutboundQueue::unpackFront() {
    Block block = std::move(blocks_.front());
    blocks_.pop_front();
    packedCount_ -= block.count;
    bytes_ -= cost(block);
    const QByteArray plain = qUncompress(block.packed);
    QDataStream in(plain);
    for (std::size_t k = 0; k < block.count; ++k) {
        quint8 topic = 0;
        quint64 serial = 0;
        QByteArray payload;
        in >> topic >> serial >> payload;
        Outbound m{static_cast<Topic>(topic), std::move(payload), 0, serial};
        bytes_ += cost(m);
        head_.push_back(std::move(m));
    }
}

// The pointer is into head_, so markSent() must follow before any call that can remove the
// message.
Outbound* OutboundQueue::nextToSend() {
    if (inFlight_ >= head_.size()) {
        if (!blocks_.empty()) {
            unpackFront();
        } else {
            for (Outbound& m : tail_) {
                head_.push_back(std::move(m));
            }
            tail_.clear();
        }
    }
    return inFlight_ < head_.size() ? &head_[inFlight_] : nullptr;
}

void OutboundQueue::markSent(Outbound& message, int mid) {
    message.mid = mid;
    ++inFlight_;
}

bool OutboundQueue::acknowledge(int mid) {
    // Acknowledgements come in the order of sending, so the message is almost always the first.
    const auto end = head_.begin() + static_cast<std::ptrdiff_t>(inFlight_);
    const auto it =
        std::find_if(head_.begin(), end, [mid](const Outbound& m) { return m.mid == mid; });
    if (it == end) {
        return false;
    }
    bytes_ -= cost(*it);
    head_.erase(it);
    --inFlight_;
    return true;
}

void OutboundQueue::connectionLost() {
    for (std::size_t i = 0; i < inFlight_; ++i) {
        // Ids of the old connection must not match acknowledgements on the next one.
        head_[i].mid = 0;
    }
    inFlight_ = 0;
}

void OutboundQueue::dropOldest() {
    if (!head_.empty()) {
        if (inFlight_ > 0) {
            --inFlight_;  // its acknowledgement will find nothing
        }
        bytes_ -= cost(head_.front());
        head_.pop_front();
        ++dropped_;
    } else if (!blocks_.empty()) {
        // A block goes whole, 512 messages at once. Its figures are taken before pop_front()
        // destroys what `block` refers to.
        const Block& block = blocks_.front();
        bytes_ -= cost(block);
        packedCount_ -= block.count;
        dropped_ += block.count;
        blocks_.pop_front();
    } else if (!tail_.empty()) {
        bytes_ -= cost(tail_.front());
        tail_.pop_front();
        ++dropped_;
    }
}

}  // namespace quvo::net
