#pragma once
// The conditions that end a test run: one small language, parsed and checked here and nowhere
// else, so the recorder's --stop-if and the window's run dialog take exactly the same texts.
//
//   QUANTITY OP NUMBER[UNIT] [for DURATION]
//
//   voltage (V, mV)  current (mA, A)  power (mW, W)  temperature (°C, C)
//   energy (mWh, Wh)  charge (mAh, Ah)  duration, away (s, min, h; the unit is required)
//   OP: <  <=  >  >=        DURATION: NUMBER s|min|h
//
// "current<50 for 30s" holds once the current has stayed below 50 mA for 30 s of readings;
// "away>=1min" once the meter has been absent for a minute; "duration>=8h" after eight hours.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quvo::run {

enum class Quantity { Voltage, Current, Power, Temperature, Energy, Charge, Duration, Away };
enum class Comparison { Less, LessOrEqual, Greater, GreaterOrEqual };

struct Condition {
    Quantity quantity = Quantity::Voltage;
    Comparison comparison = Comparison::Less;
    // In the quantity's own unit: V, mA, mW, °C, mWh, mAh; seconds for duration and away.
    double value = 0;
    double holdSeconds = 0;  // "for DURATION"; 0 without it
    QString text;            // as written, without the blanks around it

    bool measured() const;  // looks only at readings with the meter present
    bool compare(double x) const;
};

// Where a text goes wrong: the offending word (position and length in the text, in UTF-16 units)
// and what is wrong with it.
struct ConditionError {
    qsizetype position = 0;
    qsizetype length = 0;
    QString message;

    // One line: the text, then what is wrong with which word.
    QString describe(const QString& text) const;
};

struct ParsedCondition {
    std::optional<Condition> condition;
    ConditionError error;  // when there is no condition
};

ParsedCondition parseCondition(const QString& text);

// Each line (or each item) a condition; blank lines are skipped. The first error stops.
struct ParsedConditions {
    std::vector<Condition> conditions;
    std::optional<ConditionError> error;
    int errorLine = -1;  // 0-based index of the text that failed
};
ParsedConditions parseConditions(const QStringList& texts);

// What the conditions look at, at one moment of the run.
struct Observation {
    double seconds = 0;  // since the run's start
    bool present = false;
    double volts = 0;
    double milliamps = 0;
    double milliwatts = 0;
    double celsius = 0;
    double energy = 0;       // mWh over the run
    double charge = 0;       // mAh over the run
    double awaySeconds = 0;  // how long the meter has been absent; 0 while present
};

// The value a condition looks at in an observation, in the quantity's own unit.
double observed(const Condition& condition, const Observation& now);
// The unit of that value: "V", "mA", "mW", "°C", "mWh", "mAh", "s".
QString observedUnit(Quantity quantity);

// The conditions of one run and how long each has held. check() with each reading (and with
// each tick while the meter is absent) gives the first condition that holds, if any.
class StopConditions {
  public:
    StopConditions() = default;
    explicit StopConditions(std::vector<Condition> conditions);

    const std::vector<Condition>& conditions() const { return conditions_; }
    bool empty() const { return conditions_.empty(); }
    std::optional<std::size_t> check(const Observation& now);

  private:
    std::vector<Condition> conditions_;
    std::vector<std::optional<double>> holdingSince_;
};

// A run's warnings, in the same language: a warning is given when its condition comes to hold
// (for its time, as a stop condition would end the run), once for each crossing; it is given again
// only after the condition has been false for that same time (any reading that breaks it, when it
// has none). Readings without the meter neither hold nor break a measured condition.
class WarningConditions {
  public:
    WarningConditions() = default;
    explicit WarningConditions(std::vector<Condition> conditions);

    const std::vector<Condition>& conditions() const { return conditions_; }
    bool empty() const { return conditions_.empty(); }
    // The warnings given at this moment, in the order written.
    std::vector<std::size_t> check(const Observation& now);
    // Whether a warning given still stands: its condition has not yet been broken for its hold.
    bool anyStanding() const;

  private:
    struct State {
        std::optional<double> holdingSince;
        std::optional<double> brokenSince;
        bool given = false;
    };
    std::vector<Condition> conditions_;
    std::vector<State> states_;
};

}  // namespace quvo::run
