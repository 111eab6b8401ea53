/*
 * Works out what changed between two records of the time line and words it for display. One pass
 * over both records fills a difference, from which slope and resistance are then derived; the text
 * functions turn such figures into signed numbers with units, showing a dash for not-a-number.
 */
#include "history/draw/cursors.hpp"

#include <algorithm>
#include <cmath>

#include "history/draw/channels.hpp"

namespace quvo::history {

namespace {

constexpr double kMinuteMs = 60000;
constexpr double kHourMs = 3600000;

// kShortestDigits is 255 and would win the maximum, so it counts as -1; the result is -1 only if
// both are unknown.
int decimalsOf(std::uint8_t a, std::uint8_t b) {
    const int da = a == kShortestDigits ? -1 : a;
    const int db = b == kShortestDigits ? -1 : b;
    return std::max(da, db);
}

}  // namespace

double CursorDifference::slope(Channel c) const {
    if (ms == 0) {
        return std::nan("");
    }
    const double per = perHour ? kHourMs : kMinuteMs;
    // Change and time flip sign together, so swapping the cursors leaves the slope the same: 0.5
    // over 30000 ms is 0.5 / 0.5 = 1 per minute.
    return change[static_cast<std::size_t>(c)] / (static_cast<double>(ms) / per);
}

std::optional<double> CursorDifference::resistance() const {
    const double dv = change[static_cast<std::size_t>(Channel::Voltage)];
    const double di = change[static_cast<std::size_t>(Channel::Current)];
    const int decimals = this->decimals[static_cast<std::size_t>(Channel::Current)];
    // The time line keeps single-precision values: a difference under half the file's last digit
    // is no step at all.
    const double least = decimals >= 0 ? 0.5 * std::pow(10.0, -decimals) : 1e-6;
    // With three decimals the smallest current step accepted is 0.0005 mA; this also keeps the
    // division below from a zero divisor.
    if (!std::isfinite(dv) || !std::isfinite(di) || std::abs(di) < least) {
        return std::nullopt;
    }
    // Current is in mA, hence the 1000: 0.1 V over 50 mA gives 2 ohms. The sign is dropped, as
    // voltage may fall while current rises.
    return std::abs(dv / (di / 1000));
}

CursorDifference differenceBetween(const Timeline& timeline, std::size_t a, std::size_t b) {
    CursorDifference d;
    d.ms = timeline.ms(b) - timeline.ms(a);
    d.perHour = std::abs(static_cast<double>(d.ms)) >= kHourMs;
    for (int k = 0; k < kChannelCount; ++k) {
        const auto c = static_cast<Channel>(k);
        const auto i = static_cast<std::size_t>(k);
        d.change[i] =
            static_cast<double>(timeline.value(c, b)) - static_cast<double>(timeline.value(c, a));
        d.decimals[i] = decimalsOf(timeline.decimals(c, a), timeline.decimals(c, b));
    }
    // Added between the two, counted by the counters over the records from the first to the
    // second cursor, both included.
    const Stats between = timeline.stats(std::min(a, b), std::max(a, b) + 1);
    d.energyAdded = between.energyAdded;
    d.chargeAdded = between.chargeAdded;
    return d;
}

QString signedText(double value, int decimals) {
    if (std::isnan(value)) {
        return QStringLiteral("\u2013");
    }
    const QString text = figureText(value, decimals);
    // Comparing with the text of zero keeps the plus off values that round to nothing: 0.004 with
    // two decimals reads "0.00", not "+0.00".
    return text.startsWith(u'-') || text == figureText(0, decimals) ? text
                                                                    : QStringLiteral("+") + text;
}

QString slopeText(double value, const QString& unit, bool perHour) {
    if (std::isnan(value)) {
        return QStringLiteral("\u2013");
    }
    const QString number = QString::number(value, 'g', 4);
    return (value > 0 ? QStringLiteral("+") : QString()) + number + QLatin1Char(' ') + unit +
           (perHour ? QStringLiteral("/h") : QStringLiteral("/min"));
}

QString resistanceText(double ohms) {
    struct Scale {
        double factor;
        const char* unit;
    };
    // The scale is chosen from the unrounded ohms: 0.0456 becomes 45.6 and prints as 45.60 with
    // the milliohm unit.
    const Scale scale = ohms < 1      ? Scale{1000, "m\xCE\xA9"}
                        : ohms < 1000 ? Scale{1, "\xCE\xA9"}
                                      : Scale{0.001, "k\xCE\xA9"};
    const double x = ohms * scale.factor;
    // Four significant digits, in fixed notation at any size.
    const int digits = x >= 100 ? 1 : x >= 10 ? 2 : 3;
    return QString::number(x, 'f', digits) + QLatin1Char(' ') + QString::fromUtf8(scale.unit);
}

}  // namespace quvo::history
