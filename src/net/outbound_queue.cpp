#include "net/outbound_queue.hpp"

#include <algorithm>

namespace quvo::net {

void OutboundQueue::push(Topic topic, QByteArray payload) {
    if (capacity_ == 0) {
        ++taken_;
        ++dropped_;
        return;
    }
    if (messages_.size() >= capacity_) {
        if (inFlight_ > 0) {
            --inFlight_;  // its acknowledgement will find nothing
        }
        messages_.pop_front();
        ++dropped_;
    }
    messages_.push_back(Outbound{topic, std::move(payload), 0, ++taken_});
}

Outbound* OutboundQueue::nextToSend() {
    return inFlight_ < messages_.size() ? &messages_[inFlight_] : nullptr;
}

void OutboundQueue::markSent(Outbound& message, int mid) {
    message.mid = mid;
    ++inFlight_;
}

bool OutboundQueue::acknowledge(int mid) {
    // Acknowledgements come in the order of sending, so the message is almost always the first.
    const auto end = messages_.begin() + static_cast<std::ptrdiff_t>(inFlight_);
    const auto it =
        std::find_if(messages_.begin(), end, [mid](const Outbound& m) { return m.mid == mid; });
    if (it == end) {
        return false;
    }
    messages_.erase(it);
    --inFlight_;
    return true;
}

void OutboundQueue::connectionLost() {
    for (std::size_t i = 0; i < inFlight_; ++i) {
        messages_[i].mid = 0;
    }
    inFlight_ = 0;
}

}  // namespace quvo::net
