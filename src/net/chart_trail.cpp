/*
 * Averages readings into time buckets so that a long chart stays bounded. A record goes to three
 * trails at once: in each it joins the newest bucket or opens the next, then buckets past the
 * window leave, and a trail over capacity drops its oldest or merges pairs. Buckets hold sums and
 * counts, and the means are taken only when a point is read.
 */
#include "net/chart_trail.hpp"

#include "text/json_writer.hpp"

namespace quvo::net {

namespace {

// Rounds down below zero too, where plain division rounds towards zero: floorDiv(-1, 1000) is -1,
// not 0.
qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

ChartTrail::ChartTrail(qint64 bucketMs, std::size_t capacity, qint64 windowMs)
    : bucketMs_(bucketMs), capacity_(capacity), windowMs_(windowMs) {}

void ChartTrail::add(qint64 ms, std::optional<double> volts, std::optional<double> milliamps) {
    const qint64 index = floorDiv(ms, bucketMs_);
    if (buckets_.empty() || buckets_.back().index < index) {
        buckets_.push_back({index, ms, {}, {}});
    } else if (buckets_.back().index > index) {
        // The clock went back (set by hand, a time server's step): the trail starts again
        // rather than drawing the line backwards.
        buckets_.clear();
        buckets_.push_back({index, ms, {}, {}});
    }
    Bucket& last = buckets_.back();
    last.ms = ms;
    last.volts.add(volts);
    last.milliamps.add(milliamps);
    if (windowMs_ > 0) {
        // The newest bucket has just been given this ms, so the loop stops there at the latest and
        // the deque is never emptied.
        while (buckets_.front().ms < ms - windowMs_) {
            buckets_.pop_front();
        }
    }
    while (buckets_.size() > capacity_) {
        if (windowMs_ > 0) {
            buckets_.pop_front();
        } else {
            // One halving may merge nothing: indexes 0, 2 and 4 become 0, 1 and 2. The size is
            // therefore tested again until neighbours meet.
            halve();
        }
    }
}

void ChartTrail::halve() {
    bucketMs_ *= 2;
    std::deque<Bucket> merged;
    for (Bucket& b : buckets_) {
        const qint64 index = floorDiv(b.index, 2);
        if (!merged.empty() && merged.back().index == index) {
            merged.back().ms = b.ms;
            // Adding sums and counts keeps each reading's weight: one of 2 V and three of 4 V give
            // 14 / 4 = 3.5 V, where averaging the two means would give 3 V.
            merged.back().volts.add(b.volts);
            merged.back().milliamps.add(b.milliamps);
        } else {
            b.index = index;
            merged.push_back(b);
        }
    }
    buckets_ = std::move(merged);
}

ChartTrail::Point ChartTrail::point(std::size_t i) const {
    const Bucket& b = buckets_[i];
    return {b.ms, b.volts.mean(), b.milliamps.mean()};
}

QByteArray ChartTrail::json() const {
    json::Writer w;
    w.array();
    for (std::size_t i = 0; i < buckets_.size(); ++i) {
        const Point p = point(i);
        w.array()
            .integer(p.ms)
            .raw(json::significant(p.volts, 12))
            .raw(json::significant(p.milliamps, 12))
            .end();
    }
    return w.end().take();
}

void ChartBuffer::add(qint64 ms, std::optional<double> volts, std::optional<double> milliamps) {
    for (ChartTrail* trail : {&recent_, &hour_, &run_}) {
        trail->add(ms, volts, milliamps);
    }
}

ChartBuffer::Span ChartBuffer::span(QStringView name) const {
    if (name == u"hour") {
        return {"hour", hour_};
    }
    if (name == u"run") {
        return {"run", run_};
    }
    return {"5min", recent_};
}

}  // namespace quvo::net
