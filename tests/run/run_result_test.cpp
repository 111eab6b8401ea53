// A run's result file, byte for byte: its members in their order, figures with the readouts'
// decimals, a text with characters JSON must escape.

#include "run/run_result.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <ctime>
#include <limits>

namespace quvo::run {
namespace {

// Every character a text may bring that JSON writes otherwise: quotes, backslash, the control
// characters with short escapes and without, DEL, and text beyond ASCII and beyond the BMP.
const QString kAwkward =
    QStringLiteral("a \"b\" \\ /\b\f\n\r\t\x01\x1f\x7f \u00e9\u4e2d\U0001F50C");

// A result and the exact bytes its file must hold; the name only labels a failure.
struct Case {
    const char* name;
    RunResult result;
    QByteArray expected;
};

// A result with every member filled, its numbers chosen to sit where rounding shows: a charge of
// 1234.56785 is written as 1234.5679, a coverage of 0.99995 as 1.0000.
RunResult full() {
    RunResult r;
    r.name = kAwkward;
    r.conditions = {QStringLiteral("voltage<3.0"), QStringLiteral("duration>=2h")};
    r.stopReason = QStringLiteral("voltage<3.0");
    Figures& f = r.figures;
    f.startedMsecs = 1798711331250;  // 2026-12-31T10:02:11.250Z
    // 7263125 ms are 2 h 1 min 3.125 s, which puts the end at 12:03:14.375.
    f.endedMsecs = f.startedMsecs + 7263125;
    f.durationSeconds = 7263.125;
    f.charge = 1234.56785;
    f.energy = 4567.00004;
    f.voltage = {2.99995, 4.2, 3.7123456};
    // The minimum rounds to zero from below and must be written as 0.0000, without a minus sign.
    f.current = {-0.00004, 1000, 500.5};
    f.power = {0, 4200.12345, std::nullopt};
    // Temperatures get one decimal, so 24.95 becomes 25.0, and their object has no mean member at
    // all. The power's missing mean is written as null instead.
    f.temperature = {24.95, 31.05, std::nullopt};
    f.records = 7263;
    f.coverage = 0.99995;
    f.gaps = {{f.startedMsecs + 60000, 12.3456, QStringLiteral("meter lost: \"no frames\"")},
              {f.startedMsecs + 120000, 1, kAwkward}};
    r.warnIf = {QStringLiteral("temperature>30"), kAwkward};
    // A warning's reading keeps four decimals even for a temperature: 30.00005 becomes 30.0001.
    r.warnings = {{QStringLiteral("temperature>30"), f.startedMsecs + 3600000, 30.00005,
                   QStringLiteral("\u00b0C")}};
    return r;
}

// The other extreme, nearly all defaults. Empty conditions and gaps are still written as [], while
// warn_if and warnings are left out of the file when empty.
RunResult bare() {
    RunResult r;
    r.stopReason = QString::fromLatin1(kStoppedByHand);
    r.figures.startedMsecs = 1798711331000;
    r.figures.endedMsecs = 1798711331000;
    // JSON has no NaN, so it must come out as null, just like a figure that is absent.
    r.figures.voltage = {std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt};
    return r;
}

TEST(ResultFile, IsWrittenByteForByteAndReadsBack) {
    // The expected times end in Z, so the zone is fixed before anything is formatted; tzset makes
    // the C library take up the new value.
    qputenv("TZ", "UTC");
    tzset();
    // A raw string takes no escapes, so the DEL byte, which JSON leaves unescaped, is spliced in
    // as an ordinary literal between raw pieces.
    const Case cases[] = {
        {"full", full(),
         R"({
  "name": "a \"b\" \\ /\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"( é中🔌",
  "conditions": ["voltage<3.0", "duration>=2h"],
  "started": "2026-12-31T10:02:11.250Z",
  "ended": "2026-12-31T12:03:14.375Z",
  "duration_s": 7263.125,
  "stop_reason": "voltage<3.0",
  "charge_mAh": 1234.5679,
  "energy_mWh": 4567.0000,
  "voltage_V": {"min": 3.0000, "max": 4.2000, "mean": 3.7123},
  "current_mA": {"min": 0.0000, "max": 1000.0000, "mean": 500.5000},
  "power_mW": {"min": 0.0000, "max": 4200.1235, "mean": null},
  "temperature_C": {"min": 25.0, "max": 31.1},
  "records": 7263,
  "coverage": 1.0000,
  "gaps": [
    {"start": "2026-12-31T10:03:11.250Z", "length_s": 12.346, "reason": "meter lost: \"no frames\""},
    {"start": "2026-12-31T10:04:11.250Z", "length_s": 1.000, "reason": "a \"b\" \\ /\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"( é中🔌"}
  ],
  "warn_if": ["temperature>30", "a \"b\" \\ /\b\f\n\r\t\u0001\u001f)"
         "\x7f"
         R"( é中🔌"],
  "warnings": [
    {"condition": "temperature>30", "time": "2026-12-31T11:02:11.250Z", "reading": 30.0001, "unit": "°C"}
  ]
}
)"},
        {"bare", bare(),
         R"({
  "name": "",
  "conditions": [],
  "started": "2026-12-31T10:02:11.000Z",
  "ended": "2026-12-31T10:02:11.000Z",
  "duration_s": 0.000,
  "stop_reason": "stopped by hand",
  "charge_mAh": 0.0000,
  "energy_mWh": 0.0000,
  "voltage_V": {"min": null, "max": null, "mean": null},
  "current_mA": {"min": null, "max": null, "mean": null},
  "power_mW": {"min": null, "max": null, "mean": null},
  "temperature_C": {"min": null, "max": null},
  "records": 0,
  "coverage": 0.0000,
  "gaps": []
}
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = resultJson(c.result);
        EXPECT_EQ(json.toStdString(), c.expected.toStdString());
        QJsonParseError error{};
        // Qt's own parser must accept the bytes and give back the awkward name unchanged, which
        // shows that the expected escapes are valid JSON and not merely what the writer produces.
        const QJsonDocument read = QJsonDocument::fromJson(json, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(read.object().value(QStringLiteral("name")).toString(), c.result.name);
    }
}

}  // namespace
}  // namespace quvo::run
