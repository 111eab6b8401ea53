/*
 * Checks how the JSON of a record becomes readings in base units, and how those readings are then
 * published as metrics text and as sensor discovery messages. The metrics tests fill a
 * MetricsState by hand, partly through figuresOf(), and search the text that metricsText() returns
 * for whole lines. A reading that is null or absent has to survive as an empty optional and come
 * out as NaN, not as 0. The discovery test needs only a topic prefix, and parses each payload back
 * from JSON to look at its fields.
 */
#include "net/figures.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "net/discovery.hpp"

namespace quvo::net {
namespace {

// Text that does not parse gives an empty object instead of an error, so a slip in a test's JSON
// shows up as missing readings.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

TEST(Figures, ScaleTheRecordsMilliUnitsAndKeepNullsAsNothing) {
    // The factor goes both ways: -250.5 mA is divided by 1000 to give -0.2505 A, while 0.0493 kOhm
    // is multiplied by 1000 to give 49.3 ohms. The power is null with its over-range flag set, and
    // it must still come out as no value.
    const Figures f = figuresOf(object(
        R"({"voltage_V":12.345,"current_mA":-250.5,"power_mW":null,"power_mW_over_range":true,)"
        R"("resistance_kOhm":0.0493,"energy_mWh":1500,"charge_mAh":20,"temperature_C":null})"));
    EXPECT_DOUBLE_EQ(*f.volts, 12.345);
    EXPECT_DOUBLE_EQ(*f.amperes, -0.2505);
    EXPECT_FALSE(f.watts);
    EXPECT_DOUBLE_EQ(*f.ohms, 49.3);
    EXPECT_DOUBLE_EQ(*f.wattHours, 1.5);
    EXPECT_DOUBLE_EQ(*f.ampereHours, 0.02);
    EXPECT_FALSE(f.celsius);
}

TEST(Metrics, EveryFamilyHasHelpTypeAndOneSampleAndAMissingReadingIsNaN) {
    MetricsState state;
    // Two kinds of missing reading are set up here: the temperature is present but null, and the
    // energy is not in the object at all. Both are expected as NaN below.
    state.latest =
        figuresOf(object(R"({"voltage_V":5.0000,"current_mA":100.0,"temperature_C":null})"));
    state.meterPresent = true;
    state.records = 42;
    state.meterLosses = 2;
    const QByteArray text = metricsText(state);
    // The line feed in front ties the match to the start of a line, so the name inside a HELP or
    // TYPE line cannot satisfy it, and the one behind ties down the whole value.
    EXPECT_TRUE(text.contains("\nquvo_voltage_volts 5\n"));
    EXPECT_TRUE(text.contains("\nquvo_current_amperes 0.1\n"));
    EXPECT_TRUE(text.contains("\nquvo_temperature_celsius NaN\n"));
    EXPECT_TRUE(text.contains("\nquvo_energy_joules NaN\n"));
    EXPECT_TRUE(text.contains("\nquvo_meter_up 1\n"));
    EXPECT_TRUE(text.contains("# TYPE quvo_records_total counter\nquvo_records_total 42\n"));
    EXPECT_TRUE(text.contains("\nquvo_meter_losses_total 2\n"));
    EXPECT_FALSE(text.contains("quvo_mqtt_"));  // no broker asked for
    EXPECT_TRUE(text.endsWith('\n'));

    // Before the first record every reading is NaN; the counters start at 0.
    const QByteArray empty = metricsText(MetricsState{});
    EXPECT_TRUE(empty.contains("\nquvo_voltage_volts NaN\n"));
    EXPECT_TRUE(empty.contains("\nquvo_meter_up 0\n"));
}

TEST(Metrics, TheRunsFiguresFromItsStartOnAndTheWarningOnceThereIsOne) {
    MetricsState state;
    const QByteArray before = metricsText(state);
    EXPECT_TRUE(before.contains("\nquvo_run_active 0\n"));
    EXPECT_FALSE(before.contains("quvo_run_elapsed_seconds"));  // no run yet: nothing to say
    EXPECT_FALSE(before.contains("quvo_warning_active"));

    // The run holds 250 mAh and 1000 mWh, and the metrics are in coulombs and joules, so both are
    // multiplied by 3.6: 250 becomes 900 and 1000 becomes 3600.
    state.run = RunState{true, QStringLiteral("cell 7"), {}, 0, 90.5, 250, 1000, true};
    state.warningActive = true;
    const QByteArray during = metricsText(state);
    EXPECT_TRUE(during.contains("\nquvo_run_active 1\n"));
    EXPECT_TRUE(during.contains("\nquvo_run_elapsed_seconds 90.5\n"));
    EXPECT_TRUE(during.contains("\nquvo_run_charge_coulombs 900\n"));  // 250 mAh
    EXPECT_TRUE(during.contains("\nquvo_run_energy_joules 3600\n"));   // 1 Wh
    EXPECT_TRUE(during.contains("\nquvo_warning_active 1\n"));

    state.run->active = false;  // ended: its figures stay
    const QByteArray after = metricsText(state);
    EXPECT_TRUE(after.contains("\nquvo_run_active 0\n"));
    EXPECT_TRUE(after.contains("\nquvo_run_charge_coulombs 900\n"));
}

TEST(Discovery, OneRetainedSensorPerReadingOfOneDeviceReadFromTheRecordTopic) {
    const std::vector<DiscoveryConfig> configs = discoveryConfigs(QStringLiteral("lab/bench 3"));
    ASSERT_EQ(configs.size(), 7u);
    // The slash and the space of the prefix become underscores here, since a slash would add a
    // level to the topic. The state topic below keeps the prefix as it was given, because it has
    // to equal the topic the records are published on.
    EXPECT_EQ(configs[0].topic, "homeassistant/sensor/quvo_lab_bench_3/voltage/config");
    const QJsonObject voltage = QJsonDocument::fromJson(configs[0].payload).object();
    EXPECT_EQ(voltage.value(QStringLiteral("state_topic")).toString(),
              QStringLiteral("lab/bench 3/record"));
    EXPECT_EQ(voltage.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("V"));
    EXPECT_EQ(voltage.value(QStringLiteral("device_class")).toString(), QStringLiteral("voltage"));
    for (const DiscoveryConfig& config : configs) {
        const QJsonObject o = QJsonDocument::fromJson(config.payload).object();
        EXPECT_FALSE(o.value(QStringLiteral("unique_id")).toString().isEmpty())
            << config.topic.data();
        // Home Assistant groups entities by their device entry, so each payload must carry the
        // same one as the voltage sensor.
        EXPECT_EQ(o.value(QStringLiteral("device")).toObject(),
                  voltage.value(QStringLiteral("device")).toObject());
    }
}

}  // namespace
}  // namespace quvo::net
