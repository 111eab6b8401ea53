#include "run/run_result.hpp"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace quvo::run {

namespace {

QByteArray jsonString(const QString& text) {
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Fixed decimals, as the readouts carry them; a value with no figure is null.
QByteArray number(std::optional<double> x, int decimals) {
    if (!x || !std::isfinite(*x)) {
        return "null";
    }
    return QByteArray::number(roundedAsPrinted(*x, decimals), 'f', decimals);
}

QByteArray spread(const Spread& s, int decimals, bool withMean) {
    QByteArray out =
        "{\"min\": " + number(s.min, decimals) + ", \"max\": " + number(s.max, decimals);
    if (withMean) {
        out += ", \"mean\": " + number(s.mean, decimals);
    }
    return out + "}";
}

std::optional<double> optionalNumber(const QJsonValue& v) {
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

Spread readSpread(const QJsonValue& v) {
    const QJsonObject o = v.toObject();
    return {optionalNumber(o.value(QLatin1String("min"))),
            optionalNumber(o.value(QLatin1String("max"))),
            optionalNumber(o.value(QLatin1String("mean")))};
}

std::optional<qint64> readTime(const QJsonValue& v) {
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<qint64>(t.toMSecsSinceEpoch()) : std::nullopt;
}

}  // namespace

double roundedAsPrinted(double x, int decimals) {
    const double rounded = std::round(x * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    return rounded == 0 ? 0.0 : rounded;
}

QString resultFileName(qint64 startedMsecs) {
    return QStringLiteral("QUVO-run-%1.json")
        .arg(QDateTime::fromMSecsSinceEpoch(startedMsecs)
                 .toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

bool isResultFileName(const QString& fileName) {
    static const QRegularExpression name(QStringLiteral(R"(^QUVO-run-\d{8}-\d{6}\.json$)"));
    return name.match(fileName).hasMatch();
}

QByteArray resultJson(const RunResult& r) {
    const Figures& f = r.figures;
    QByteArray conditions;
    for (const QString& c : r.conditions) {
        conditions += (conditions.isEmpty() ? "" : ", ") + jsonString(c);
    }
    QByteArray gaps;
    for (const Gap& g : f.gaps) {
        gaps += QByteArray(gaps.isEmpty() ? "\n" : ",\n") +
                "    {\"start\": " + jsonString(isoTime(g.startMsecs)) +
                ", \"length_s\": " + number(g.seconds, 3) +
                ", \"reason\": " + jsonString(g.reason) + "}";
    }
    QByteArray out = "{\n";
    const auto field = [&](const char* key, const QByteArray& value, bool last = false) {
        out += QByteArray("  \"") + key + "\": " + value + (last ? "\n" : ",\n");
    };
    field("name", jsonString(r.name));
    field("conditions", "[" + conditions + "]");
    field("started", jsonString(isoTime(f.startedMsecs)));
    field("ended", jsonString(isoTime(f.endedMsecs)));
    field("duration_s", number(f.durationSeconds, 3));
    field("stop_reason", jsonString(r.stopReason));
    field("charge_mAh", number(f.charge, 4));
    field("energy_mWh", number(f.energy, 4));
    field("voltage_V", spread(f.voltage, 4, true));
    field("current_mA", spread(f.current, 4, true));
    field("power_mW", spread(f.power, 4, true));
    field("temperature_C", spread(f.temperature, 1, false));
    field("records", QByteArray::number(static_cast<qlonglong>(f.records)));
    field("coverage", number(f.coverage, 4));
    const bool warns = !r.warnIf.isEmpty() || !r.warnings.empty();
    field("gaps", "[" + gaps + (gaps.isEmpty() ? "]" : "\n  ]"), !warns);
    if (warns) {
        QByteArray warnIf;
        for (const QString& c : r.warnIf) {
            warnIf += (warnIf.isEmpty() ? "" : ", ") + jsonString(c);
        }
        QByteArray given;
        for (const GivenWarning& w : r.warnings) {
            given += QByteArray(given.isEmpty() ? "\n" : ",\n") +
                     "    {\"condition\": " + jsonString(w.condition) +
                     ", \"time\": " + jsonString(isoTime(w.msecs)) +
                     ", \"reading\": " + number(w.reading, 4) +
                     ", \"unit\": " + jsonString(w.unit) + "}";
        }
        field("warn_if", "[" + warnIf + "]");
        field("warnings", "[" + given + (given.isEmpty() ? "]" : "\n  ]"), true);
    }
    return out + "}\n";
}

WriteOutcome writeResult(const QString& path, const RunResult& result) {
    return replaceFileAtomically(path, resultJson(result));
}

std::optional<RunResult> readResult(const QString& path) {
    return readResultFile(path).result;
}

ResultRead readResultFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, file.errorString()};
    }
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
    if (!started || !ended) {
        return {std::nullopt, QStringLiteral("no start or end time")};
    }
    // A run's totals are always written, as numbers: a file without them is no result.
    for (const char* key : {"duration_s", "charge_mAh", "energy_mWh"}) {
        if (!o.value(QLatin1String(key)).isDouble()) {
            return {std::nullopt, QStringLiteral("no %1").arg(QLatin1String(key))};
        }
    }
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
    f.records = o.value(QLatin1String("records")).toInteger();
    f.coverage = o.value(QLatin1String("coverage")).toDouble();
    for (const QJsonValue& g : o.value(QLatin1String("gaps")).toArray()) {
        const QJsonObject gap = g.toObject();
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
        if (const std::optional<qint64> at = readTime(given.value(QLatin1String("time")))) {
            r.warnings.push_back({given.value(QLatin1String("condition")).toString(), *at,
                                  given.value(QLatin1String("reading")).toDouble(),
                                  given.value(QLatin1String("unit")).toString()});
        }
    }
    return {std::move(r), {}};
}

}  // namespace quvo::run
