/*
 * Follows a condition from its text to the moment it takes effect. parseCondition turns a text
 * such as "current<50 for 30s" into a quantity, a comparison, a value and a hold time, or into an
 * error that marks a span of the text. Parsed conditions then go into StopConditions or
 * WarningConditions, which are fed one Observation after another. Both carry state from one check
 * to the next, so the tests build a fresh object and feed it in order of time.
 */
#include "run/condition.hpp"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <vector>

namespace quvo::run {
namespace {

// A text and the parts it must parse to. The value is in one fixed unit per quantity, whatever
// unit the text used: "2900mV" gives 2.9, "1.5A" gives 1500 and "8h" gives 28800. The hold is in
// seconds, 0 when the text has no "for".
struct Good {
    const char* text;
    Quantity quantity;
    Comparison comparison;
    double value;
    double hold;
};

TEST(Condition, ReadsEveryQuantityUnitAndHold) {
    const Good rows[] = {
        {"voltage<3.0", Quantity::Voltage, Comparison::Less, 3.0, 0},
        {"  voltage <= 3 V ", Quantity::Voltage, Comparison::LessOrEqual, 3.0, 0},
        {"voltage<2900mV", Quantity::Voltage, Comparison::Less, 2.9, 0},
        {"current<50 for 30s", Quantity::Current, Comparison::Less, 50, 30},
        {"current < 50mA for 2 min", Quantity::Current, Comparison::Less, 50, 120},
        {"current>1.5A", Quantity::Current, Comparison::Greater, 1500, 0},
        {"current<-10", Quantity::Current, Comparison::Less, -10, 0},
        {"power>=2W", Quantity::Power, Comparison::GreaterOrEqual, 2000, 0},
        {"temperature>60°C", Quantity::Temperature, Comparison::Greater, 60, 0},
        {"temperature>60℃ for 1h", Quantity::Temperature, Comparison::Greater, 60, 3600},
        {"energy>=1.5Wh", Quantity::Energy, Comparison::GreaterOrEqual, 1500, 0},
        {"charge>=2500mAh", Quantity::Charge, Comparison::GreaterOrEqual, 2500, 0},
        {"duration>=8h", Quantity::Duration, Comparison::GreaterOrEqual, 28800, 0},
        {"duration>90min", Quantity::Duration, Comparison::Greater, 5400, 0},
        {"away>=30s", Quantity::Away, Comparison::GreaterOrEqual, 30, 0},
        {"Voltage<.5", Quantity::Voltage, Comparison::Less, 0.5, 0},
    };
    for (const Good& row : rows) {
        SCOPED_TRACE(row.text);
        const ParsedCondition parsed = parseCondition(QString::fromUtf8(row.text));
        // The lines below dereference the optional, so a text that fails to parse must end the
        // test here.
        ASSERT_TRUE(parsed.condition) << parsed.error.message.toStdString();
        EXPECT_EQ(parsed.condition->quantity, row.quantity);
        EXPECT_EQ(parsed.condition->comparison, row.comparison);
        EXPECT_DOUBLE_EQ(parsed.condition->value, row.value);
        EXPECT_DOUBLE_EQ(parsed.condition->holdSeconds, row.hold);
        // The stored text loses only its outer spaces; inner spacing, case and units stay as
        // typed.
        EXPECT_EQ(parsed.condition->text, QString::fromUtf8(row.text).trimmed());
    }
}

// A text that must be refused. An empty word stands for an empty span, as in "voltage<", where
// there is no number to mark.
struct Bad {
    const char* text;
    const char* word;  // the word the error points at
    const char* says;  // part of the message
};

TEST(Condition, RefusesABadTextPointingAtTheWrongWord) {
    const Bad rows[] = {
        {"", "", "no condition"},
        {"volts<3", "volts", "not a quantity"},
        {"voltage<<3", "<<", "not a comparison"},
        {"voltage=3", "=", "not a comparison"},
        {"voltage 3", "3", "no comparison"},
        {"voltage<", "", "needs a number"},
        {"voltage<three", "three", "not a number"},
        {"voltage<3.0.1", "3.0.1", "not a number"},
        {"voltage<3mA", "mA", "not a unit of voltage: V or mV"},
        {"current<50 for", "", "needs a number"},
        {"current<50 for 30", "30", "needs a unit: s, min or h"},
        {"current<50 for 30 days", "days", "not a unit of for"},
        {"current<50 during 30s", "during", "not a unit of current"},
        {"current<50mA during 30s", "during", "does not belong here"},
        {"current<50 for 30s now", "now", "does not belong here"},
        {"duration>=8", "8", "needs a unit"},
        {"duration<8h", "<", "holds from the start"},
        {"away<=1min", "<=", "holds from the start"},
        {"duration>=-1h", "", "not negative"},
        {"away>=0s", "0s", "holds from the start"},
        {"duration >= 0 min", "0 min", "holds from the start"},
    };
    for (const Bad& row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        const ParsedCondition parsed = parseCondition(text);
        ASSERT_FALSE(parsed.condition);
        // Position and length count UTF-16 units in the text as given, outer spaces included. The
        // span may cover more than one word: "0 min" in the last row takes in the number, the
        // space and the unit.
        EXPECT_EQ(text.mid(parsed.error.position, parsed.error.length).toStdString(), row.word);
        EXPECT_TRUE(parsed.error.message.contains(QString::fromUtf8(row.says)))
            << parsed.error.message.toStdString();
    }
}

// A number is what the pattern ^[+-]?(\d+(\.\d*)?|\.\d+)$ took: ASCII digits only.
TEST(Condition, ANumberIsASignThenDigitsWithOnePointAtMost) {
    struct Row {
        const char* word;  // UTF-8
        bool number;
    };
    const Row rows[] = {
        {"3", true},    {"+3", true},     {"-3", true},      {"3.", true},      {".5", true},
        {"-.5", true},  {"007.50", true}, {"+", false},      {"-", false},      {".", false},
        {"+.", false},  {"+-3", false},   {"3-", false},     {"3+1", false},    {"..5", false},
        {"3..", false}, {"1.2.3", false}, {"\u0663", false}, {"\uff13", false}, {"3\u0663", false},
    };
    // Without UseUnicodeProperties, \d matches only 0 to 9, so the Arabic-Indic and fullwidth
    // digits in the rows fail the pattern too.
    const QRegularExpression pattern(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const QString word = QString::fromUtf8(row.word);
        // The table itself is held against the pattern first, so a wrong row shows up apart from a
        // wrong parser.
        EXPECT_EQ(pattern.match(word).hasMatch(), row.number);
        const ParsedCondition parsed = parseCondition(QStringLiteral("voltage<") + word);
        EXPECT_EQ(parsed.condition.has_value(), row.number) << parsed.error.message.toStdString();
        if (row.number) {
            EXPECT_DOUBLE_EQ(parsed.condition->value, word.toDouble());
        } else {
            // The word is judged as a whole: "3+1" must not be read as 3 followed by an unknown
            // unit, which would give another message.
            EXPECT_TRUE(parsed.error.message.contains(QStringLiteral("not a number")))
                << parsed.error.message.toStdString();
        }
    }
}

// A blank text yields neither a condition nor an error, so three texts give two conditions.
// errorLine counts from 0: "charge>x" is the second text and gives 1.
TEST(Condition, SeveralTextsStopAtTheFirstBadOneAndSkipBlankLines) {
    const ParsedConditions good =
        parseConditions({QStringLiteral("voltage<3"), QString(), QStringLiteral("duration>=1h")});
    EXPECT_FALSE(good.error);
    EXPECT_EQ(good.conditions.size(), 2U);

    const ParsedConditions bad =
        parseConditions({QStringLiteral("voltage<3"), QStringLiteral("charge>x")});
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.errorLine, 1);
}

// Only for texts known to parse, since the optional is dereferenced without a check.
Condition parsed(const char* text) {
    return *parseCondition(QString::fromUtf8(text)).condition;
}

// check answers with the index of the first condition, in the order given, that holds, or with an
// empty result. Index 0 is therefore a hit, and EXPECT_FALSE asks for the empty result, not for 0.
TEST(StopConditions, TheFirstThatHoldsEndsMeasuredOnesLookOnlyAtPresentReadings) {
    StopConditions stop({parsed("voltage<3.0"), parsed("duration>=10s")});
    Observation o;
    o.present = true;
    o.volts = 3.1;
    EXPECT_FALSE(stop.check(o));
    o.seconds = 1;
    o.present = false;  // absent: its zero readouts are no voltage
    o.volts = 0;
    EXPECT_FALSE(stop.check(o));
    o.seconds = 2;
    o.present = true;
    o.volts = 2.99;
    EXPECT_EQ(stop.check(o), 0U);
    o.seconds = 10;
    EXPECT_EQ(stop.check(o), 0U);  // both hold: the first named wins
    // The voltage condition's earlier hits are not remembered: at 3.2 V it no longer holds, which
    // leaves the duration, true from exactly 10 s.
    o.volts = 3.2;
    EXPECT_EQ(stop.check(o), 1U);
}

// The reading of 60 at 30.5 s ends the hold begun at 0, although 30 s have passed by then. The
// count starts anew at 31: 60.9 makes 29.9 s, too short, and 61 makes the full 30 s.
TEST(StopConditions, AHoldMustLastItsTimeAndAReadingOutsideStartsItAgain) {
    StopConditions stop({parsed("current<50 for 30s"), parsed("away>=1min")});
    Observation o;
    o.present = true;
    // The calls share one Observation and change only its time and current; awaySeconds is left
    // alone, so the second condition stays silent.
    const auto at = [&](double seconds, double milliamps) {
        o.seconds = seconds;
        o.milliamps = milliamps;
        return stop.check(o);
    };
    EXPECT_FALSE(at(0, 40));
    EXPECT_FALSE(at(29.9, 45));
    EXPECT_FALSE(at(30.5, 60));  // broken just before its time
    EXPECT_FALSE(at(31, 40));
    EXPECT_FALSE(at(60.9, 40));
    EXPECT_EQ(at(61, 49), 0U);

    // Only awaySeconds is set here: an away condition needs no reading, and 1min is reached at
    // exactly 60.
    StopConditions away({parsed("away>=1min")});
    Observation gone;
    gone.awaySeconds = 59;
    EXPECT_FALSE(away.check(gone));
    gone.awaySeconds = 60;
    EXPECT_EQ(away.check(gone), 0U);
}

// A warning's edge and repeat rules: each row a condition and its readings (seconds, value;
// NaN for a reading without the meter), and the seconds at which it is given.
TEST(WarningConditions, GivenOnceACrossingAndAgainOnlyAfterFalseForItsTime) {
    constexpr double kAway = std::numeric_limits<double>::quiet_NaN();
    struct Reading {
        double seconds;
        double value;
    };
    struct Row {
        const char* condition;
        std::vector<Reading> readings;
        std::vector<double> givenAt;
    };
    // In the long row the warning is given at 10. The readings from 16 to 25.9 are false for only
    // 9.9 s, so the hold from 26 to 36 gives nothing. False from 40 to 50 is the full 10 s, and
    // the next hold, begun at 51, is given at 61.
    const Row rows[] = {
        // Once while it stays true; again at the next crossing after any reading that breaks it.
        {"voltage<3.2", {{0, 3.3}, {1, 3.19}, {2, 3.1}, {3, 3.0}, {4, 3.25}, {5, 3.15}}, {1, 5}},
        // Already true at the start is a crossing too.
        {"voltage<3.2", {{0, 3.1}, {1, 3.0}}, {0}},
        // The edge: "<" is not given at the threshold itself, ">=" is.
        {"voltage<3.2", {{0, 3.2}, {1, 3.2}}, {}},
        {"temperature>=60", {{0, 59.9}, {1, 60}, {2, 61}}, {1}},
        // With a time: it must hold that long, and be false that long before it is given again.
        {"temperature>60 for 10s",
         {{0, 61},
          {9, 62},
          {10, 62},
          {12, 59},
          {15, 61},
          {16, 59},
          {25.9, 59},
          {26, 61},
          {36, 61},
          {40, 59},
          {50, 59},
          {51, 61},
          {61, 61}},
         {10, 61}},
        // A reading that breaks the hold starts it again.
        {"temperature>60 for 10s", {{0, 61}, {5, 59}, {6, 61}, {15, 61}, {16, 61}}, {16}},
        // Without the meter: a measured condition neither holds nor breaks.
        {"voltage<3.2", {{0, 3.1}, {1, kAway}, {2, 3.1}}, {0}},
        {"voltage<3.2 for 2s", {{0, 3.1}, {1, kAway}, {2, 3.1}}, {2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.condition);
        // Fresh for each row, since what was already given would otherwise carry over.
        WarningConditions warnings({parsed(row.condition)});
        std::vector<double> givenAt;
        for (const Reading& r : row.readings) {
            Observation o;
            o.seconds = r.seconds;
            o.present = !std::isnan(r.value);
            o.volts = o.present ? r.value : 0;
            // Both quantities get the same number, so one table serves voltage and temperature
            // rows alike.
            o.celsius = o.volts;
            for (const std::size_t i : warnings.check(o)) {
                EXPECT_EQ(i, 0U);
                givenAt.push_back(r.seconds);
            }
        }
        // Exact equality of doubles works here because the times are copied from the readings, not
        // computed.
        EXPECT_EQ(givenAt, row.givenAt);
    }
}

// Unlike a stop, a check here lists every warning newly given. At 5 s the voltage is still low but
// was given before, so only index 1 comes. At 6 s the voltage has recovered and the duration was
// already given, so the list is empty.
TEST(WarningConditions, EachWarningKeepsItsOwnState) {
    WarningConditions warnings({parsed("voltage<3.2"), parsed("duration>=5s")});
    Observation o;
    o.present = true;
    o.volts = 3.1;
    EXPECT_EQ(warnings.check(o), (std::vector<std::size_t>{0}));
    o.seconds = 5;
    EXPECT_EQ(warnings.check(o), (std::vector<std::size_t>{1}));
    o.seconds = 6;
    o.volts = 3.3;
    EXPECT_TRUE(warnings.check(o).empty());
}

}  // namespace
}  // namespace quvo::run
