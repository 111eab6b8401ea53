/*
 * Turns written conditions into Condition values and judges them against observations over time.
 * parseCondition moves one Scanner from left to right over name, operator, amount and optional
 * hold, and the first thing that does not fit ends it with an error pointing into the text.
 * Amounts are converted while parsing, so compare() and observed() work in one unit per quantity.
 * StopConditions and WarningConditions keep one state per condition, matched by index and timed on
 * Observation::seconds, so check() needs its observations in time order.
 */
#include "run/condition.hpp"

#include <array>
#include <cmath>

namespace quvo::run {

namespace {

struct Unit {
    const char16_t* name;
    double factor;  // to the quantity's own unit
};

struct QuantityInfo {
    Quantity quantity;
    const char* name;
    std::vector<Unit> units;  // the first is the quantity's own
    bool timed;               // duration, away: a unit of time is required
};

const std::vector<Unit>& timeUnits() {
    static const std::vector<Unit> units = {{u"s", 1}, {u"min", 60}, {u"h", 3600}};
    return units;
}

// Built on the first call and kept until the program ends, so parseCondition may hold a pointer to
// a row. The first unit of a row has factor 1 and must be the one observed() returns, or limits
// would be compared in another unit.
const std::array<QuantityInfo, 8>& quantities() {
    static const std::array<QuantityInfo, 8> table = {{
        {Quantity::Voltage, "voltage", {{u"V", 1}, {u"mV", 0.001}}, false},
        {Quantity::Current, "current", {{u"mA", 1}, {u"A", 1000}}, false},
        {Quantity::Power, "power", {{u"mW", 1}, {u"W", 1000}}, false},
        {Quantity::Temperature, "temperature", {{u"°C", 1}, {u"℃", 1}, {u"C", 1}}, false},
        {Quantity::Energy, "energy", {{u"mWh", 1}, {u"Wh", 1000}}, false},
        {Quantity::Charge, "charge", {{u"mAh", 1}, {u"Ah", 1000}}, false},
        {Quantity::Duration, "duration", timeUnits(), true},
        {Quantity::Away, "away", timeUnits(), true},
    }};
    return table;
}

// Gives "V or mV" for two units and "s, min or h" for three. The list must not be empty, since
// takeLast() needs an element.
QString unitList(const std::vector<Unit>& units) {
    QStringList names;
    for (const Unit& unit : units) {
        names << QString::fromUtf16(unit.name);
    }
    if (names.size() == 1) {
        return names.front();
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The degree signs are symbols in Unicode, not letters, so isLetter() alone would stop before
// "°C".
bool isLetter(QChar c) {
    return c.isLetter() || c == u'°' || c == u'℃' || c == u'µ';
}

// Looser than a number: "1.2.3" or "3-4" is taken whole and then refused by isDecimal, so the
// message shows the entire word. Exponents are not taken: in "1e3" the "e" is read as a unit.
bool isNumberChar(QChar c) {
    return c.isDigit() || c == u'.' || c == u'+' || c == u'-';
}

bool isOperatorChar(QChar c) {
    return c == u'<' || c == u'>' || c == u'=' || c == u'!';
}

// Walks the text one word at a time.
class Scanner {
  public:
    // Keeps a reference, and take() returns views into the same string, so the text must outlive
    // the scanner and the words taken from it.
    explicit Scanner(const QString& text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && text_[pos_].isSpace()) {
            ++pos_;
        }
    }
    // Moves past blanks as a side effect, so position() read afterwards is the start of the next
    // word or the end of the text.
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    qsizetype position() const { return pos_; }
    void rewind(qsizetype position) { pos_ = position; }

    // The longest run of characters of one kind from here.
    template <typename Kind>
    QStringView take(Kind kind) {
        // When nothing matches, the view is empty and the position stays, which lets callers tell
        // a missing word from a wrong one.
        const qsizetype from = pos_;
        while (pos_ < text_.size() && kind(text_[pos_])) {
            ++pos_;
        }
        return QStringView(text_).mid(from, pos_ - from);
    }

    // The word that stands here, for a message: up to the next blank.
    ConditionError errorHere(const QString& message) const {
        qsizetype end = pos_;
        while (end < text_.size() && !text_[end].isSpace()) {
            ++end;
        }
        return {pos_, end - pos_, message};
    }
    QString wordHere() const {
        const ConditionError e = errorHere({});
        return text_.mid(e.position, e.length);
    }

  private:
    const QString& text_;
    qsizetype pos_ = 0;
};

ConditionError errorAt(qsizetype position, QStringView word, const QString& message) {
    return {position, word.size(), message};
}

QString quoted(QStringView word) {
    return QStringLiteral("\"%1\"").arg(word);
}

// A sign, then ASCII digits with at most one point among them: "3", "-0.5", "3.", ".5".
bool isDecimal(QStringView word) {
    // Only one sign is dropped, so "--3" fails in the loop. A lone "+" or "." fails at the end,
    // because no digit was seen.
    if (!word.isEmpty() && (word.front() == u'+' || word.front() == u'-')) {
        word = word.sliced(1);
    }
    bool digit = false;
    bool point = false;
    for (const QChar c : word) {
        if (c >= u'0' && c <= u'9') {
            digit = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

std::optional<double> parseNumber(QStringView word) {
    if (!isDecimal(word)) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = word.toDouble(&ok);
    // Well-formed digits can still be too large for a double: a 1 followed by 400 zeros is refused
    // here.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// NUMBER then an optional unit from `units` (required when `unitRequired`). The value comes
// back in the first unit's terms.
struct Amount {
    std::optional<double> value;
    ConditionError error;
};

// On success the scanner stands after the unit, or right after the number when there is none. As a
// current, "0.05A" gives 0.05 * 1000 = 50, in mA. Callers must test value first; error counts only
// without it.
Amount parseAmount(Scanner& in, const std::vector<Unit>& units, bool unitRequired,
                   const QString& what) {
    in.skipBlanks();
    const qsizetype numberAt = in.position();
    if (in.atEnd()) {
        return {std::nullopt, in.errorHere(QStringLiteral("%1 needs a number").arg(what))};
    }
    const QStringView word = in.take(isNumberChar);
    const std::optional<double> number = parseNumber(word);
    if (!number) {
        const ConditionError here = in.errorHere({});
        // With an empty word the scanner still stands on the offending text, such as "abc", and
        // its length is measured there. Otherwise the scanner is already past the word.
        const qsizetype length = word.isEmpty() ? here.length : word.size();
        return {std::nullopt,
                {numberAt, length,
                 QStringLiteral("%1 is not a number")
                     .arg(quoted(word.isEmpty() ? in.wordHere() : word.toString()))}};
    }
    // The unit may stand right after the number or after a blank; "for" is no unit.
    const qsizetype blanksAt = in.position();
    in.skipBlanks();
    const qsizetype unitAt = in.position();
    const QStringView unit = in.take(isLetter);
    if (unit.isEmpty() || unit.compare(QLatin1String("for"), Qt::CaseInsensitive) == 0) {
        // In "current<50 for 30s" the unit read has taken "for". Going back to just after the 50
        // lets parseCondition read it again as the start of the hold.
        in.rewind(blanksAt);  // "for" is the caller's
        if (unitRequired) {
            return {std::nullopt,
                    {numberAt, word.size(),
                     QStringLiteral("%1 needs a unit: %2").arg(quoted(word), unitList(units))}};
        }
        return {number, {blanksAt, 0, {}}};
    }
    for (const Unit& u : units) {
        // Case counts here, unlike in quantity names and "for": "mv" is refused where "mV" is
        // taken.
        if (unit == QString::fromUtf16(u.name)) {
            return {*number * u.factor, {}};
        }
    }
    return {
        std::nullopt,
        errorAt(
            unitAt, unit,
            QStringLiteral("%1 is not a unit of %2: %3").arg(quoted(unit), what, unitList(units)))};
}

}  // namespace

// Energy, charge, duration and away are left out, so check() goes on judging them while the meter
// is absent.
bool Condition::measured() const {
    return quantity == Quantity::Voltage || quantity == Quantity::Current ||
           quantity == Quantity::Power || quantity == Quantity::Temperature;
}

bool Condition::compare(double x) const {
    switch (comparison) {
        case Comparison::Less:
            return x < value;
        case Comparison::LessOrEqual:
            return x <= value;
        case Comparison::Greater:
            return x > value;
        case Comparison::GreaterOrEqual:
            return x >= value;
    }
    return false;
}

QString ConditionError::describe(const QString& text) const {
    // Both are filled in by one call. With chained arg() calls, a "%2" inside the text would be
    // taken for the place of the message.
    return QStringLiteral("'%1': %2").arg(text, message);
}

ParsedCondition parseCondition(const QString& text) {
    Scanner in(text);
    ParsedCondition result;
    const auto fail = [&](ConditionError error) {
        result.error = std::move(error);
        return result;
    };
    if (in.atEnd()) {
        return fail({0, 0, QStringLiteral("no condition: write one as voltage<3.0")});
    }

    const qsizetype nameAt = in.position();
    const QStringView name = in.take(isLetter);
    const QuantityInfo* info = nullptr;
    for (const QuantityInfo& q : quantities()) {
        if (name.compare(QLatin1String(q.name), Qt::CaseInsensitive) == 0) {
            info = &q;
        }
    }
    if (info == nullptr) {
        const QString word = name.isEmpty() ? in.wordHere() : name.toString();
        return fail({nameAt, name.isEmpty() ? in.errorHere({}).length : name.size(),
                     QStringLiteral("%1 is not a quantity: voltage, current, power, "
                                    "temperature, energy, charge, duration or away")
                         .arg(quoted(word))});
    }

    in.skipBlanks();
    const qsizetype opAt = in.position();
    const QStringView op = in.take(isOperatorChar);
    Condition c;
    c.quantity = info->quantity;
    // The whole run of operator characters has to match, so "=<" or "<<" is refused rather than
    // read in part.
    if (op == u"<") {
        c.comparison = Comparison::Less;
    } else if (op == u"<=") {
        c.comparison = Comparison::LessOrEqual;
    } else if (op == u">") {
        c.comparison = Comparison::Greater;
    } else if (op == u">=") {
        c.comparison = Comparison::GreaterOrEqual;
    } else if (op.isEmpty()) {
        return fail(
            in.errorHere(QStringLiteral("%1 is no comparison: <, <=, > or >= must follow "
                                        "%2")
                             .arg(in.atEnd() ? QStringLiteral("the end") : quoted(in.wordHere()),
                                  QLatin1String(info->name))));
    } else {
        return fail(errorAt(
            opAt, op, QStringLiteral("%1 is not a comparison: <, <=, > or >=").arg(quoted(op))));
    }
    // Run time and absence count up from 0, so "duration<8h" would be true at once and, as a stop
    // condition, end the run at its start.
    if (info->timed &&
        (c.comparison == Comparison::Less || c.comparison == Comparison::LessOrEqual)) {
        return fail(errorAt(opAt, op,
                            QStringLiteral("%1%2 holds from the start: use > or >=")
                                .arg(QLatin1String(info->name), op)));
    }

    in.skipBlanks();
    // Kept for the ">=0" error below, which covers number and unit: in "duration>=0s" it starts at
    // 10 and has length 12 - 10 = 2.
    const qsizetype numberAt = in.position();
    const Amount amount = parseAmount(in, info->units, info->timed, QLatin1String(info->name));
    if (!amount.value) {
        return fail(amount.error);
    }
    c.value = *amount.value;
    if (info->timed && c.value < 0) {
        return fail(in.errorHere(QStringLiteral("a time is not negative")));
    }
    // No time is less than none: ">=0s" holds from the start as "<" does.
    if (info->timed && c.value == 0 && c.comparison == Comparison::GreaterOrEqual) {
        return fail({numberAt, in.position() - numberAt,
                     QStringLiteral("%1>=0 holds from the start: give a time above 0")
                         .arg(QLatin1String(info->name))});
    }

    if (!in.atEnd()) {
        const qsizetype forAt = in.position();
        const QStringView word = in.take(isLetter);
        if (word.compare(QLatin1String("for"), Qt::CaseInsensitive) != 0) {
            const QString shown = word.isEmpty() ? in.wordHere() : word.toString();
            const qsizetype length = word.isEmpty() ? in.errorHere({}).length : word.size();
            return fail({forAt, length,
                         QStringLiteral("%1 does not belong here: only \"for\" and a time may "
                                        "follow the number")
                             .arg(quoted(shown))});
        }
        const qsizetype holdAt = in.position();
        // The unit is required, so "for 30" fails, while "for 2min" gives 120 seconds. "for 0s" is
        // accepted and acts like no hold.
        const Amount hold = parseAmount(in, timeUnits(), true, QStringLiteral("for"));
        if (!hold.value) {
            return fail(hold.error);
        }
        if (*hold.value < 0) {
            return fail({holdAt, 0, QStringLiteral("a time is not negative")});
        }
        c.holdSeconds = *hold.value;
        if (!in.atEnd()) {
            return fail(in.errorHere(QStringLiteral("%1 does not belong here: the condition ends "
                                                    "with its time")
                                         .arg(quoted(in.wordHere()))));
        }
    }
    c.text = text.trimmed();
    result.condition = std::move(c);
    return result;
}

// Conditions read before a failure stay in the result, so callers must look at error first. The
// index counts blank texts too: for "", "voltage<3", "x" errorLine is 2.
ParsedConditions parseConditions(const QStringList& texts) {
    ParsedConditions out;
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].trimmed().isEmpty()) {
            continue;
        }
        ParsedCondition parsed = parseCondition(texts[i]);
        if (!parsed.condition) {
            out.error = parsed.error;
            out.errorLine = i;
            return out;
        }
        out.conditions.push_back(std::move(*parsed.condition));
    }
    return out;
}

// The size comes from conditions_, not from the moved-from parameter, which relies on conditions_
// being declared before holdingSince_.
StopConditions::StopConditions(std::vector<Condition> conditions)
    : conditions_(std::move(conditions)), holdingSince_(conditions_.size()) {}

double observed(const Condition& c, const Observation& now) {
    switch (c.quantity) {
        case Quantity::Voltage:
            return now.volts;
        case Quantity::Current:
            return now.milliamps;
        case Quantity::Power:
            return now.milliwatts;
        case Quantity::Temperature:
            return now.celsius;
        case Quantity::Energy:
            return now.energy;
        case Quantity::Charge:
            return now.charge;
        case Quantity::Duration:
            return now.seconds;
        case Quantity::Away:
            return now.awaySeconds;
    }
    return 0;
}

// Repeats the first units of quantities(), so a change in one needs the same change in the other.
QString observedUnit(Quantity quantity) {
    switch (quantity) {
        case Quantity::Voltage:
            return QStringLiteral("V");
        case Quantity::Current:
            return QStringLiteral("mA");
        case Quantity::Power:
            return QStringLiteral("mW");
        case Quantity::Temperature:
            return QStringLiteral("\u00B0C");
        case Quantity::Energy:
            return QStringLiteral("mWh");
        case Quantity::Charge:
            return QStringLiteral("mAh");
        case Quantity::Duration:
        case Quantity::Away:
            return QStringLiteral("s");
    }
    return {};
}

// Goes on after a condition has held, because the start of every later hold must be kept up to
// date too; the lowest index is returned. For "current<50 for 30s", 40 mA at 10 s starts the hold
// and 40 mA at 40 s completes it, as 40 - 10 = 30. A reading of 50 mA in between clears the start.
std::optional<std::size_t> StopConditions::check(const Observation& now) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < conditions_.size(); ++i) {
        const Condition& c = conditions_[i];
        if (c.measured() && !now.present) {
            continue;  // neither holds nor breaks a hold: nothing was measured
        }
        std::optional<double>& since = holdingSince_[i];
        if (!c.compare(observed(c, now))) {
            since.reset();
            continue;
        }
        if (!since) {
            since = now.seconds;
        }
        // Without "for" holdSeconds is 0, so the first observation that holds is enough.
        if (!first && now.seconds - *since >= c.holdSeconds) {
            first = i;
        }
    }
    return first;
}

WarningConditions::WarningConditions(std::vector<Condition> conditions)
    : conditions_(std::move(conditions)), states_(conditions_.size()) {}

bool WarningConditions::anyStanding() const {
    return std::any_of(states_.begin(), states_.end(), [](const State& s) { return s.given; });
}

// Returns only the warnings that come to be given in this call; `given` then keeps them quiet. For
// "temperature>40 for 10s", 41 from 0 s on gives the warning at 10 s. If 39 is read from 20 s on,
// the warning stops standing at 30 s, and a new hold of 10 s is needed to give it again.
std::vector<std::size_t> WarningConditions::check(const Observation& now) {
    std::vector<std::size_t> given;
    for (std::size_t i = 0; i < conditions_.size(); ++i) {
        const Condition& c = conditions_[i];
        if (c.measured() && !now.present) {
            continue;
        }
        State& s = states_[i];
        if (c.compare(observed(c, now))) {
            // One reading that holds cancels a break under way, so a value wavering around the
            // limit does not give the warning again.
            s.brokenSince.reset();
            if (!s.holdingSince) {
                s.holdingSince = now.seconds;
            }
            if (!s.given && now.seconds - *s.holdingSince >= c.holdSeconds) {
                s.given = true;
                given.push_back(i);
            }
            continue;
        }
        s.holdingSince.reset();
        if (s.given) {
            if (!s.brokenSince) {
                s.brokenSince = now.seconds;
            }
            if (now.seconds - *s.brokenSince >= c.holdSeconds) {
                s.given = false;
                s.brokenSince.reset();
            }
        }
    }
    return given;
}

}  // namespace quvo::run
