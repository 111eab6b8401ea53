/*
 * Turns a run's result into JSON text and back. resultJson writes the members in a fixed order
 * through small helpers for numbers, spreads and text lists, and readResultFile looks up the same
 * member names, so a name changed on one side must change on the other. Reading insists on the
 * start, the end and three totals, is lenient about the rest, and hands back a reason when it
 * refuses a file. Figures come back as rounded in the file, not at their first precision.
 */
#include "run/run_result.hpp"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "text/json_writer.hpp"

namespace quvo::run {

namespace {

using json::Layout;

// Fixed decimals, as the readouts carry them; a value with no figure is null.
QByteArray number(std::optional<double> x, int decimals) {
    // Rounding goes through roundedAsPrinted before formatting, so the file and other users of
    // that function agree on halves and on zero.
    return json::fixed(x ? std::optional(roundedAsPrinted(*x, decimals)) : std::nullopt, decimals);
}

// Without withMean the mean key is left out altogether, and readSpread then returns it as no
// figure.
void spread(json::Writer& w, const Spread& s, int decimals, bool withMean) {
    w.object(Layout::Spaced);
    w.key("min").raw(number(s.min, decimals)).key("max").raw(number(s.max, decimals));
    if (withMean) {
        w.key("mean").raw(number(s.mean, decimals));
    }
    w.end();
}

void texts(json::Writer& w, const QStringList& list) {
    w.array(Layout::Spaced);
    for (const QString& text : list) {
        w.text(text);
    }
    w.end();
}

// A null or absent member stays "no figure" instead of turning into 0, which would look like a
// reading.
std::optional<double> optionalNumber(const QJsonValue& v) {
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

Spread readSpread(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return {optionalNumber(o.value(QLatin1String("min"))),
            optionalNumber(o.value(QLatin1String("max"))),
            optionalNumber(o.value(QLatin1String("mean")))};
}

// A missing member, another JSON type and unparsable text all give nothing, so callers need just
// one test.
std::optional<qint64> readTime(const QJsonValue& v) {
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
}

}  // namespace

// With 4 decimals, 1.23456 is scaled to 12345.6, rounded to 12346 and divided back to 1.2346. A
// small negative such as -0.00004 rounds to negative zero, which compares equal to 0 and is
// replaced by plain 0.0, so no minus sign is left on a zero.
double roundedAsPrinted(double x, int decimals) {
    const double rounded = std::round(x * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    return rounded == 0 ? 0.0 : rounded;
}

// The format gives eight digits, a dash and six digits, which is the shape isResultFileName
// demands; change the two together. Milliseconds are dropped, so starts within one second share a
// name.
QString resultFileName(qint64 startedMsecs) {
    return QStringLiteral("QUVO-run-%1.json")
        .arg(QDateTime::fromMSecsSinceEpoch(startedMsecs)
                 .toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

bool isResultFileName(const QString& fileName) {
    // Static, so the pattern is built once and not for each file of a folder walk.
    static const QRegularExpression name(QStringLiteral(R"(^QUVO-run-\d{8}-\d{6}\.json$)"));
    return name.match(fileName).hasMatch();
}

// Members one to a line, and a gap or a warning each on a line of its own.
QByteArray resultJson(const RunResult& r) {
    const Figures& f = r.figures;
    json::Writer w;
    w.object(Layout::Lines);
    w.key("name").text(r.name);
    w.key("conditions");
    texts(w, r.conditions);
    w.key("started").text(isoTime(f.startedMsecs));
    w.key("ended").text(isoTime(f.endedMsecs));
    w.key("duration_s").raw(number(f.durationSeconds, 3));
    w.key("stop_reason").text(r.stopReason);
    w.key("charge_mAh").raw(number(f.charge, 4));
    w.key("energy_mWh").raw(number(f.energy, 4));
    // The key is written while the argument is evaluated, before spread opens its object, so the
    // value lands under its own name.
    spread(w.key("voltage_V"), f.voltage, 4, true);
    spread(w.key("current_mA"), f.current, 4, true);
    spread(w.key("power_mW"), f.power, 4, true);
    spread(w.key("temperature_C"), f.temperature, 1, false);
    w.key("records").integer(f.records);
    w.key("coverage").raw(number(f.coverage, 4));
    w.key("gaps").array(Layout::Lines);
    for (const Gap& g : f.gaps) {
        w.object(Layout::Spaced)
            .key("start")
            .text(isoTime(g.startMsecs))
            .key("length_s")
            .raw(number(g.seconds, 3))
            .key("reason")
            .text(g.reason)
            .end();
    }
    w.end();
    // A run with neither conditions nor warnings gets neither key. Reading such a file finds no
    // arrays and leaves both lists empty, so the result comes back the same.
    if (!r.warnIf.isEmpty() || !r.warnings.empty()) {
        w.key("warn_if");
        texts(w, r.warnIf);
        w.key("warnings").array(Layout::Lines);
        for (const GivenWarning& given : r.warnings) {
            w.object(Layout::Spaced)
                .key("condition")
                .text(given.condition)
                .key("time")
                .text(isoTime(given.msecs))
                .key("reading")
                .raw(number(given.reading, 4))
                .key("unit")
                .text(given.unit)
                .end();
        }
        w.end();
    }
    w.end();
    return w.takeLine();
}

WriteOutcome writeResult(const QString& path, const RunResult& result) {
    return replaceFileAtomically(path, resultJson(result));
}

// For callers that need no reason: the error text is dropped.
std::optional<RunResult> readResult(const QString& path) {
    return readResultFile(path).result;
}

ResultRead readResultFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, file.errorString()};
    }
    // Checked before readAll, so an oversized file is refused without being loaded into memory.
    // Exactly 16,777,216 bytes still passes.
    if (file.size() > 16 * 1024 * 1024) {
        return {std::nullopt, QStringLiteral("larger than 16 MiB")};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return {std::nullopt, QStringLiteral("not JSON: %1 at byte %2")
                                  .arg(parseError.errorString())
                                  .arg(parseError.offset)};
    }
    if (!document.isObject()) {
        return {std::nullopt, QStringLiteral("not a JSON object")};
    }
    const QJsonObject o = document.object();
    const std::optional<qint64> started = readTime(o.value(QLatin1String("started")));
    const std::optional<qint64> ended = readTime(o.value(QLatin1String("ended")));
    // Both times are needed: listRuns orders by the start, and a default of 0 would pass for a run
    // in 1970.
    if (!started || !ended) {
        return {std::nullopt, QStringLiteral("no start or end time")};
    }
    // A run's totals are always written, as numbers: a file without them is no result.
    for (const char* key : {"duration_s", "charge_mAh", "energy_mWh"}) {
        if (!o.value(QLatin1String(key)).isDouble()) {
            return {std::nullopt, QStringLiteral("no %1").arg(QLatin1String(key))};
        }
    }
    // From here on nothing is refused: an absent or mistyped member becomes empty text, 0, no
    // figure or an empty list.
    RunResult r;
    r.name = o.value(QLatin1String("name")).toString();
    for (const QJsonValue& c : o.value(QLatin1String("conditions")).toArray()) {
        r.conditions << c.toString();
    }
    r.stopReason = o.value(QLatin1String("stop_reason")).toString();
    Figures& f = r.figures;
    f.startedMsecs = *started;
    f.endedMsecs = *ended;
    f.durationSeconds = o.value(QLatin1String("duration_s")).toDouble();
    f.charge = o.value(QLatin1String("charge_mAh")).toDouble();
    f.energy = o.value(QLatin1String("energy_mWh")).toDouble();
    f.voltage = readSpread(o.value(QLatin1String("voltage_V")));
    f.current = readSpread(o.value(QLatin1String("current_mA")));
    f.power = readSpread(o.value(QLatin1String("power_mW")));
    f.temperature = readSpread(o.value(QLatin1String("temperature_C")));
    // toInteger gives 0 for a number with a fraction, not a truncated count.
    f.records = o.value(QLatin1String("records")).toInteger();
    f.coverage = o.value(QLatin1String("coverage")).toDouble();
    for (const QJsonValue& g : o.value(QLatin1String("gaps")).toArray()) {
        const QJsonObject gap = g.toObject();
        // A gap whose start cannot be read is left out by itself; the other gaps and the run are
        // kept.
        if (const std::optional<qint64> start = readTime(gap.value(QLatin1String("start")))) {
            f.gaps.push_back({*start, gap.value(QLatin1String("length_s")).toDouble(),
                              gap.value(QLatin1String("reason")).toString()});
        }
    }
    for (const QJsonValue& c : o.value(QLatin1String("warn_if")).toArray()) {
        r.warnIf << c.toString();
    }
    for (const QJsonValue& w : o.value(QLatin1String("warnings")).toArray()) {
        const QJsonObject given = w.toObject();
        // As with gaps, a warning without a readable time is dropped alone.
        if (const std::optional<qint64> at = readTime(given.value(QLatin1String("time")))) {
            r.warnings.push_back({given.value(QLatin1String("condition")).toString(), *at,
                                  given.value(QLatin1String("reading")).toDouble(),
                                  given.value(QLatin1String("unit")).toString()});
        }
    }
    // The error stays empty beside a result, so callers test the optional and not the text.
    return {std::move(r), {}};
}

}  // namespace quvo::run
