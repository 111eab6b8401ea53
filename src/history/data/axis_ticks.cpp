/*
 * Chooses round steps for a time axis and a value axis and turns them into labelled ticks. Times
 * are wall-clock readings counted in milliseconds as if they were UTC, so local zones and clock
 * changes play no part and midnight is a plain multiple of a day. timeTicks() and valueTicks()
 * each get a step first, then walk its multiples across the range.
 */
#include "history/data/axis_ticks.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <cmath>

namespace quvo::history {

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Clock steps, in milliseconds.
// clang-format off
constexpr std::array<std::int64_t, 31> kSteps = {
    1, 2, 5, 10, 20, 50, 100, 200, 500,                                          // under a second
    kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,  // seconds
    kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,  // minutes
    kHour, 2 * kHour, 3 * kHour, 6 * kHour, 12 * kHour,                          // hours
    kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay,                              // days
};
// clang-format on

std::int64_t floorTo(double t, std::int64_t step) {
    // Floors before converting, so times before 1970 also go down: -1 with a step of 1000 gives
    // -1000, where integer division would give 0.
    return static_cast<std::int64_t>(std::floor(t / static_cast<double>(step))) * step;
}

QDateTime wallClock(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

}  // namespace

std::optional<std::int64_t> wallMsOf(const QString& iso) {
    // Read as UTC first: a text without a zone is then never a local time that a change of the
    // clocks skips (which would not read at all). One with a zone of its own reads as it is.
    QDateTime when = QDateTime::fromString(iso + u'Z', Qt::ISODateWithMs);
    if (!when.isValid()) {
        when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    }
    if (!when.isValid()) {
        return std::nullopt;
    }
    // Keeps the date and time as written and drops the offset: 12:00+02:00 counts as 12:00, not as
    // 10:00.
    return QDateTime(when.date(), when.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

std::int64_t timeStep(double spanMs, double pixels, double minSpacing) {
    // Written as negations so that NaN is caught as well as zero and negative values.
    if (!(spanMs > 0) || !(pixels > 0)) {
        return kSteps.back();
    }
    // The first step wide enough wins, so the table must stay ascending. One hour over 600 pixels
    // with 80 between ticks: 5 minutes gives 50 pixels, 10 minutes gives 100 and is taken.
    for (const std::int64_t step : kSteps) {
        if (static_cast<double>(step) / spanMs * pixels >= minSpacing) {
            return step;
        }
    }
    // Beyond four weeks: whole multiples of 28 days.
    const double days = spanMs / pixels * minSpacing / static_cast<double>(28 * kDay);
    // `days` counts units of 28 days. For 3650 days over 500 pixels at 80 apart, 584 days are
    // needed, which is 20.9 units, rounded up to 21, or 588 days.
    return static_cast<std::int64_t>(std::ceil(days)) * 28 * kDay;
}

QString clockText(std::int64_t ms, std::int64_t stepMs) {
    const QTime time = wallClock(ms).time();
    if (stepMs >= kMinute) {
        return time.toString(QStringLiteral("HH:mm"));
    }
    if (stepMs >= kSecond) {
        return time.toString(QStringLiteral("HH:mm:ss"));
    }
    QString text = time.toString(QStringLiteral("HH:mm:ss.zzz"));
    // As many decimals as the step has.
    const int decimals = stepMs >= 100 ? 1 : stepMs >= 10 ? 2 : 3;
    // A step of 20 ms keeps two decimals, so "12:00:00.120" loses one digit and becomes
    // "12:00:00.12".
    text.chop(3 - decimals);
    return text;
}

QString dateText(std::int64_t ms) {
    return wallClock(ms).date().toString(Qt::ISODate);
}

QString durationText(std::int64_t ms) {
    const std::int64_t magnitude = std::abs(ms);
    if (magnitude < kMinute) {
        return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f',
                                          magnitude < 10 * kSecond ? 3 : 1);
    }
    // From here on fractions are cut, not rounded, and the sign is put in front separately:
    // -3723500 ms reads "-1 h 02 min 03 s".
    const std::int64_t seconds = magnitude / kSecond;
    const QString sign = ms < 0 ? QStringLiteral("-") : QString();
    const auto two = [](std::int64_t v) {
        return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
    };
    if (magnitude < kHour) {
        return sign + QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(two(seconds % 60));
    }
    if (magnitude < kDay) {
        return sign + QStringLiteral("%1 h %2 min %3 s")
                          .arg(seconds / 3600)
                          .arg(two(seconds / 60 % 60), two(seconds % 60));
    }
    return sign + QStringLiteral("%1 d %2 h %3 min")
                      .arg(seconds / 86400)
                      .arg(two(seconds / 3600 % 24), two(seconds / 60 % 60));
}

std::vector<Tick> timeTicks(double t0, double t1, double pixels, double minSpacing) {
    std::vector<Tick> ticks;
    if (!(t1 > t0)) {
        return ticks;
    }
    const std::int64_t step = timeStep(t1 - t0, pixels, minSpacing);
    // Starts at or before t0 and skips what lies outside. Ticks are multiples of the step counted
    // from 1970, so they keep their times when the window moves.
    for (std::int64_t t = floorTo(t0, step); static_cast<double>(t) <= t1; t += step) {
        if (static_cast<double>(t) < t0) {
            continue;
        }
        // With a 6-hour step the labels run 18:00, then the new date in place of 00:00, then
        // 06:00.
        const bool midnight = t % kDay == 0;
        ticks.push_back(
            {static_cast<double>(t), midnight || step >= kDay ? dateText(t) : clockText(t, step)});
    }
    return ticks;
}

// The smallest 1, 2 or 5 times a power of ten that is not below span / maxTicks: 0 to 7 with 5
// gives 1.4, so 2. This limits the intervals, so 0 to 10 with 5 has six ticks.
double valueStep(double lo, double hi, int maxTicks) {
    const double span = hi - lo;
    if (!(span > 0) || maxTicks < 1) {
        return 1;
    }
    const double raw = span / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10 * power;
}

std::vector<Tick> valueTicks(double lo, double hi, int maxTicks) {
    std::vector<Tick> ticks;
    const double step = valueStep(lo, hi, maxTicks);
    if (!(hi > lo)) {
        return ticks;
    }
    // A step of 0.5 needs one decimal, 20 needs none. The small addend keeps a logarithm that
    // falls just under a whole number from adding a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    // k counts whole steps, so rounding errors do not add up from tick to tick. The tolerances
    // save ticks on the borders: 3 * 0.1 comes out just above 0.3 and would be lost with hi at
    // 0.3.
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
        const double v = k * step;
        // A value that is zero but for rounding, or a minus zero from ceil, is labelled as plain
        // zero.
        ticks.push_back({v, QString::number(std::abs(v) < step * 1e-6 ? 0.0 : v, 'f', decimals)});
    }
    return ticks;
}

}  // namespace quvo::history
