#pragma once
// What the live page's chart can show of a span, in bounded memory whatever the interval: the
// records averaged into buckets of a fixed width. A trail with a window keeps only its last
// stretch (the last five minutes, the last hour); one without keeps everything since its first
// record and, when it is full, merges each two neighbouring buckets into one of twice the width,
// so a run of any length fits the same number of points.

#include <QByteArray>
#include <QStringView>
#include <QtGlobal>
#include <cstddef>
#include <deque>
#include <optional>

namespace quvo::net {

class ChartTrail {
  public:
    struct Point {
        qint64 ms;  // the latest record's time in the bucket
        std::optional<double> volts;
        std::optional<double> milliamps;
    };

    // `windowMs` 0: no window, the whole span since the first record.
    ChartTrail(qint64 bucketMs, std::size_t capacity, qint64 windowMs);

    void add(qint64 ms, std::optional<double> volts, std::optional<double> milliamps);
    std::size_t size() const { return buckets_.size(); }
    qint64 bucketMs() const { return bucketMs_; }
    Point point(std::size_t i) const;
    // [[ms,volts,milliamps],...] with null where a bucket had no reading.
    QByteArray json() const;

  private:
    struct Sum {
        double sum = 0;
        int count = 0;
        void add(std::optional<double> v) {
            if (v) {
                sum += *v;
                ++count;
            }
        }
        void add(const Sum& other) {
            sum += other.sum;
            count += other.count;
        }
        std::optional<double> mean() const {
            return count > 0 ? std::optional(sum / count) : std::nullopt;
        }
    };
    struct Bucket {
        qint64 index;
        qint64 ms;
        Sum volts;
        Sum milliamps;
    };
    void halve();

    qint64 bucketMs_;
    const std::size_t capacity_;
    const qint64 windowMs_;
    std::deque<Bucket> buckets_;
};

// The live page's chart buffer, each span in its own bounded trail (about 330 KiB in all): the
// last five minutes in buckets of 0.1 s, the last hour in buckets of 2 s, and the whole
// recording (the run) in at most 2000 buckets, from 1 s wide and wider as it goes on.
class ChartBuffer {
  public:
    static constexpr qint64 kRecentMs = 5 * 60 * 1000;
    static constexpr qint64 kHourMs = 60 * 60 * 1000;
    static constexpr qint64 kRecentBucketMs = 100;
    static constexpr qint64 kHourBucketMs = 2000;
    static constexpr std::size_t kRunBuckets = 2000;

    void add(qint64 ms, std::optional<double> volts, std::optional<double> milliamps);

    struct Span {
        const char* name;
        const ChartTrail& trail;
    };
    // "5min", "hour" or "run"; anything else is "5min".
    Span span(QStringView name) const;
    const ChartTrail& recent() const { return recent_; }

  private:
    ChartTrail recent_{kRecentBucketMs, kRecentMs / kRecentBucketMs + 1, kRecentMs};
    ChartTrail hour_{kHourBucketMs, kHourMs / kHourBucketMs + 1, kHourMs};
    ChartTrail run_{1000, kRunBuckets, 0};
};

}  // namespace quvo::net
