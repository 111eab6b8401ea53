// The test run's condition language on any text. Parsing never crashes, and:
//   - a condition it gives has a finite value and hold time, and its own text parses to the same
//     condition (the result file and the run dialog show that text);
//   - an error names a word inside the text and says what is wrong with it;
//   - a list of texts gives what each text gives alone, blank lines skipped, stopping at the first
//     error.
//
// Input: lines of text (UTF-8), each a condition.

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "run/condition.hpp"

namespace {

using quvo::fuzz::require;
using quvo::run::Condition;

bool same(const Condition& a, const Condition& b) {
    return a.quantity == b.quantity && a.comparison == b.comparison && a.value == b.value &&
           a.holdSeconds == b.holdSeconds && a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString input =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = input.split(QLatin1Char('\n'));
    std::vector<Condition> alone;
    int firstError = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& text = lines[i];
        const std::string shown = text.toStdString();
        const quvo::run::ParsedCondition parsed = quvo::run::parseCondition(text);
        if (parsed.condition) {
            const Condition& c = *parsed.condition;
            require(std::isfinite(c.value) && std::isfinite(c.holdSeconds) && c.holdSeconds >= 0,
                    "a condition's value and hold time are finite", shown);
            const quvo::run::ParsedCondition again = quvo::run::parseCondition(c.text);
            require(again.condition && same(c, *again.condition),
                    "a condition's own text parses to it", shown);
            if (firstError < 0 && !text.trimmed().isEmpty()) {
                alone.push_back(c);
            }
        } else {
            const quvo::run::ConditionError& e = parsed.error;
            require(e.position >= 0 && e.length >= 0 && e.position + e.length <= text.size(),
                    "an error names a word inside the text", shown);
            require(!e.message.isEmpty(), "an error says what is wrong", shown);
            if (firstError < 0 && !text.trimmed().isEmpty()) {
                firstError = static_cast<int>(i);
            }
        }
    }
    const quvo::run::ParsedConditions all = quvo::run::parseConditions(lines);
    if (firstError >= 0) {
        require(all.error.has_value() && all.errorLine == firstError,
                "a list stops at its first error", input.toStdString());
    } else {
        require(!all.error && all.conditions.size() == alone.size(),
                "a list gives every line's condition", input.toStdString());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            require(same(all.conditions[i], alone[i]), "a list gives each line's own condition",
                    input.toStdString());
        }
    }
    return 0;
}
