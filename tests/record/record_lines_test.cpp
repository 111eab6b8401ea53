// What the recorder prints for a record: the day's file's own record in UTF-8, or a JSON object
// whose readouts are numbers under unit-named keys.

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

#include "record/record_lines.hpp"
#include "record/status_line.hpp"
#include "text/gbk.hpp"

namespace quvo::record {
namespace {

// The one instant the CSV and JSON tests print. Its single-digit month, day and seconds show the
// padding: the CSV line has "3月5日11时37分7秒", the JSON "2021-03-05T11:37:07.250". The 250 ms appear
// in the JSON alone.
const LocalTime kTime{2021, 3, 5, 11, 37, 7, 250};

// The texts go in by position: voltage, current, power, resistance, energy, charge, temperature,
// note, port, so a change in the order of the fields of Readings shifts them here too. The note is
// GBK, like the day's file, and its quotes and backslash need escaping in JSON. Each caller gets
// its own copy to alter.
dailylog::Readings sample() {
    return {"12.345", "100.00", "1234.5", "0.1235",
            "1.2345", "0.1000", "+25.5",  gbkFromUtf8("电池 \"A\"\\1"),
            "3"};
}

// Takes exactly one line end, at the end, so that a reader can split stdout into records by lines.
// The checks are EXPECT because ASSERT can't be used in a function that returns a value; a line
// that doesn't parse gives an empty object, and the caller's own checks then fail as well.
QJsonObject parsed(const QByteArray& line) {
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

TEST(RecordLines, CsvIsTheDayFilesRecordAndHeaderInUtf8) {
    // A column without a name holds the unit of the readout before it. The comma after "Note"
    // opens the last column, the port, which has no name either.
    EXPECT_EQ(csvHeaderLine(),
              QByteArray("Time(H:M:S),Voltage(V),,Current(mA),,Power(mW),,Res(mR),,Energy(mWh),,"
                         "Electricity quantity(mAh),,Temperature(\u2103),,Note,\n"));
    const dailylog::Readings r = sample();
    // The comparison below leaves out the first two bytes of recordText and converts the rest from
    // GBK, so a change to the file's record must show up in the printed line as well.
    const QByteArray line = csvLine(kTime, r);
    // Byte for byte the file's record, only converted and with its line end after it.
    EXPECT_EQ(line, fromGbk(dailylog::recordText(kTime, r).substr(2)).toUtf8() + '\n');
    // A literal start, since the comparison above would still hold if recordText itself changed.
    EXPECT_TRUE(line.startsWith(QByteArray("2021年3月5日11时37分7秒,12.345,V,")));
    // 16 commas make 17 fields: the time, seven readouts with a unit each (14), the note and the
    // port. The count holds because the sample's note has no comma of its own.
    EXPECT_EQ(line.count(','), 16);
}

TEST(RecordLines, JsonHasTheTimeWithItsOffsetAndNumbersUnderUnitKeys) {
    // The offset is in seconds east of UTC: 3600 becomes "+01:00". The clock time is printed as
    // given, not shifted by it.
    const QByteArray line = jsonLine(kTime, 3600, sample(), Presence::Present);
    const QJsonObject o = parsed(line);
    EXPECT_EQ(o.value(QStringLiteral("time")).toString(),
              QStringLiteral("2021-03-05T11:37:07.250+01:00"));
    EXPECT_EQ(o.value(QStringLiteral("meter")).toString(), QStringLiteral("present"));
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("voltage_V")).toDouble(), 12.345);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("current_mA")).toDouble(), 100);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("power_mW")).toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("resistance_kOhm")).toDouble(), 0.1235);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("energy_mWh")).toDouble(), 1.2345);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("charge_mAh")).toDouble(), 0.1);
    // The readout is "+25.5"; JSON allows no leading plus, so it has to be dropped.
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("temperature_C")).toDouble(), 25.5);
    EXPECT_EQ(o.value(QStringLiteral("note")).toString(), QStringLiteral("电池 \"A\"\\1"));
    EXPECT_EQ(o.value(QStringLiteral("port")).toInt(), 3);
    // Time, meter, seven readouts, note and port make 11. An over-range flag written without need
    // would raise the count.
    EXPECT_EQ(o.size(), 11);
    // The readout's own digits, not a re-rounded double.
    EXPECT_TRUE(line.contains("\"current_mA\":100.00,"));
}

// Both cases give null, but only "-OVLD-" adds the flag, so a reader can tell a value too large to
// show from a text such as "inf" that is no JSON number.
TEST(RecordLines, OverRangeIsNullWithAFlagAndNoNumberIsNull) {
    dailylog::Readings r = sample();
    r.power = "-OVLD-";
    r.resistance = "-OVLD-";
    r.voltage = "inf";
    const QJsonObject o = parsed(jsonLine(kTime, 0, r, Presence::Present));
    EXPECT_TRUE(o.value(QStringLiteral("power_mW")).isNull());
    EXPECT_TRUE(o.value(QStringLiteral("resistance_kOhm")).isNull());
    EXPECT_EQ(o.value(QStringLiteral("power_mW_over_range")), QJsonValue(true));
    EXPECT_EQ(o.value(QStringLiteral("resistance_kOhm_over_range")), QJsonValue(true));
    EXPECT_TRUE(o.value(QStringLiteral("voltage_V")).isNull());
    // Without an over-range the flag's key is left out, not written as false.
    EXPECT_FALSE(o.contains(QStringLiteral("voltage_V_over_range")));
    EXPECT_FALSE(o.contains(QStringLiteral("current_mA_over_range")));
}

TEST(RecordLines, AwayNullsWhatWasMeasuredAndKeepsEnergyAndCharge) {
    // The boxes still hold numbers (the last frame's, or the zeros of the stale reset): none of
    // them is a reading once the meter is away.
    dailylog::Readings r = sample();
    r.power = "-OVLD-";
    const QJsonObject o = parsed(jsonLine(kTime, 0, r, Presence::Away));
    EXPECT_EQ(o.value(QStringLiteral("meter")).toString(), QStringLiteral("away"));
    for (const char* key :
         {"voltage_V", "current_mA", "power_mW", "resistance_kOhm", "temperature_C"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(o.value(QLatin1String(key)).isNull());
        // The key has to stay, with null as its value, so that a reader finds the same readout
        // keys in a record with the meter and in one without.
        EXPECT_TRUE(o.contains(QLatin1String(key)));
    }
    // Being away comes before the over-range: power still reads "-OVLD-" here, yet it gets a plain
    // null and no flag.
    EXPECT_FALSE(o.contains(QStringLiteral("power_mW_over_range")));
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("energy_mWh")).toDouble(), 1.2345);
    EXPECT_DOUBLE_EQ(o.value(QStringLiteral("charge_mAh")).toDouble(), 0.1);
    EXPECT_EQ(o.value(QStringLiteral("port")).toInt(), 3);
}

// Byte for byte, as scripts reading stdout have it; the note's control characters as \u
// escapes.
TEST(RecordLines, JsonIsWrittenByteForByte) {
    dailylog::Readings r = sample();
    r.note = gbkFromUtf8("\u7535\u6c60 \"A\"\\/\b\f\t\x01\x7f");
    r.power = "-OVLD-";
    r.temperature = "+25.5";
    // The whole text is compared because a parsed object would hide the order of the keys, the
    // trailing zeros of 100.00 and the choice of escapes. The over-range flag comes right after
    // the value it belongs to.
    EXPECT_EQ(jsonLine(kTime, 3600, r, Presence::Present).toStdString(),
              "{\"time\":\"2021-03-05T11:37:07.250+01:00\",\"meter\":\"present\","
              "\"voltage_V\":12.345,\"current_mA\":100.00,\"power_mW\":null,"
              "\"power_mW_over_range\":true,\"resistance_kOhm\":0.1235,\"energy_mWh\":1.2345,"
              "\"charge_mAh\":0.1000,\"temperature_C\":25.5,"
              "\"note\":\"\u7535\u6c60 \\\"A\\\"\\\\/\\u0008\\u000c\\t\\u0001\x7f\",\"port\":3}\n");
    r.port.assign(1, 'x');  // not "x": GCC 12 at -O3 warns falsely of an overlap (-Wrestrict)
    // -5400 s is an hour and a half west, "-01:30". The port "x" is no number and becomes null,
    // while the note is still written in full.
    EXPECT_EQ(
        jsonLine(kTime, -5400, r, Presence::Away).toStdString(),
        "{\"time\":\"2021-03-05T11:37:07.250-01:30\",\"meter\":\"away\","
        "\"voltage_V\":null,\"current_mA\":null,\"power_mW\":null,"
        "\"resistance_kOhm\":null,\"energy_mWh\":1.2345,\"charge_mAh\":0.1000,"
        "\"temperature_C\":null,"
        "\"note\":\"\u7535\u6c60 \\\"A\\\"\\\\/\\u0008\\u000c\\t\\u0001\x7f\",\"port\":null}\n");
}

TEST(RecordLines, ReadoutTextsAsJsonNumbers) {
    struct Row {
        const char* text;
        const char* number;  // nullptr: no number
    };
    // A text that is already a JSON number passes unchanged, except for a leading plus. JSON wants
    // digits on both sides of the point and no leading zero in the whole part, which rules out
    // "12.", ".5" and "05"; zeros in an exponent are allowed, so "1e+013" stays.
    const Row rows[] = {
        {"0", "0"},         {"-0.0000", "-0.0000"}, {"+25.0", "25.0"}, {"-5.3", "-5.3"},
        {"125.3", "125.3"}, {"1e+013", "1e+013"},   {"", nullptr},     {"-OVLD-", nullptr},
        {"nan", nullptr},   {"12.", nullptr},       {".5", nullptr},   {"05", nullptr},
        {"1,5", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<QByteArray> number = jsonNumber(row.text);
        if (row.number == nullptr) {
            EXPECT_FALSE(number);
        } else {
            // Compares the optional itself: an empty one is unequal to the expected text and fails
            // here without being dereferenced.
            EXPECT_EQ(number, QByteArray(row.number));
        }
    }
}

// The sign stands once, before hours and minutes: -(3 * 3600 + 30 * 60) is -12600 s and gives
// "-03:30". An offset of zero is written "+00:00", not "Z", and 7 ms are padded to ".007".
TEST(RecordLines, IsoTimeCarriesMillisecondsAndTheOffsetEitherSide) {
    EXPECT_EQ(isoTime({2021, 12, 31, 23, 59, 59, 999}, 0),
              QByteArray("2021-12-31T23:59:59.999+00:00"));
    EXPECT_EQ(isoTime({2021, 1, 2, 3, 4, 5, 7}, -(3 * 3600 + 30 * 60)),
              QByteArray("2021-01-02T03:04:05.007-03:30"));
    EXPECT_EQ(isoTime({2021, 6, 1, 0, 0, 0}, 5 * 3600 + 45 * 60),
              QByteArray("2021-06-01T00:00:00.000+05:45"));
}

// The last three texts are hours, minutes and seconds: "1", "2", "5" become "1:02:05", with only
// minutes and seconds padded. Two spaces part the items.
TEST(StatusLine, NamesPortStateRecordsReadingsAndElapsedTime) {
    const Status status{QStringLiteral("/dev/ttyUSB0"),
                        QStringLiteral("recording"),
                        12,
                        "5.000",
                        "-100.0",
                        "1",
                        "2",
                        "5"};
    EXPECT_EQ(statusText(status),
              QByteArray("/dev/ttyUSB0  recording  12 records  5.000 V  -100.0 mA  1:02:05"));
    // The carriage return goes back to the start of the line and ESC[K clears from the cursor to
    // its end, so a shorter text leaves nothing of a longer one behind. With no line feed, the
    // next status overwrites this one.
    EXPECT_EQ(rewriteLine("abc"), QByteArray("\rabc\x1b[K"));
}

}  // namespace
}  // namespace quvo::record
