#pragma once
// Where the plot's axes get their marks and what the marks say, apart from any painting: clock
// times at steps a reader expects (1, 2, 5, 10, 15, 30 seconds, minutes, hours, days), and values
// at 1, 2 or 5 times a power of ten.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quvo::history {

struct Tick {
    double at = 0;  // time in ms (time axis) or value
    QString label;
};

// The smallest clock step whose marks lie at least `minSpacing` pixels apart on `pixels` pixels
// for `spanMs` milliseconds.
std::int64_t timeStep(double spanMs, double pixels, double minSpacing);

// Marks at every multiple of the step from t0 to t1 (ms on the file's wall clock). The labels show
// hours and minutes, seconds where the step needs them, and tenths down to thousandths for steps
// below a second; a mark at midnight shows the date instead.
std::vector<Tick> timeTicks(double t0, double t1, double pixels, double minSpacing = 90);

// The clock text of a time, as precise as `stepMs` needs: "14:05", "14:05:30", "14:05:30.25".
QString clockText(std::int64_t ms, std::int64_t stepMs);
// "2021-03-15".
QString dateText(std::int64_t ms);
// The ms on the file's wall clock of an ISO 8601 date and time ("2021-03-15T11:37:07", with ".300"
// or not), the date and time as written: a zone given with it is passed over, and none is applied,
// so a time that the local clock skips or repeats at a daylight-saving change is still the one
// written. Nothing when the text is no date and time.
std::optional<std::int64_t> wallMsOf(const QString& iso);
// A duration as "2 h 05 min 10 s", "4.5 s" and so on.
QString durationText(std::int64_t ms);

// A step of 1, 2 or 5 times a power of ten that gives at most `maxTicks` marks over the range.
double valueStep(double lo, double hi, int maxTicks);
std::vector<Tick> valueTicks(double lo, double hi, int maxTicks);

}  // namespace quvo::history
