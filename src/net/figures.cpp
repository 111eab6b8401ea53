/*
 * Turns a record's JSON into numbers in larger units and writes them, with the recorder's state,
 * as Prometheus text. figuresOf() reads and scales the readouts, keeping a missing one as null;
 * metricsText() then writes family after family, converting energy and charge once more on the
 * way. A missing readout still gives its family, with NaN as the value, while the families for the
 * last record's time, the run, the warning and the broker are left out when they do not apply.
 */
#include "net/figures.hpp"

#include <QJsonValue>
#include <QLocale>
#include <cmath>
#include <limits>

namespace quvo::net {

namespace {

// A key that is absent, null or text is not a double in QJsonValue and gives no value, so a
// missing reading never passes for a real 0. With a scale of 1e-3, 500 mA becomes 0.5 A.
std::optional<double> number(const QJsonObject& record, const char* key, double scale) {
    const QJsonValue value = record.value(QLatin1String(key));
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return value.toDouble() * scale;
}

// Prometheus spells these values NaN, +Inf and -Inf, so they are written by hand and not left to
// the number formatting. Finite values get the fewest digits that read back as the same double.
QByteArray sample(std::optional<double> value) {
    if (!value || std::isnan(*value)) {
        return "NaN";
    }
    if (std::isinf(*value)) {
        return *value > 0 ? "+Inf" : "-Inf";
    }
    return QByteArray::number(*value, 'g', QLocale::FloatingPointShortest);
}

// The help text goes out as it is, without escaping, so it must hold no line break or backslash: a
// line break would end the HELP line early and leave the rest as a broken sample.
void family(QByteArray& out, const char* name, const char* type, const char* help,
            const QByteArray& value) {
    out.append("# HELP ").append(name).append(' ').append(help).append('\n');
    out.append("# TYPE ").append(name).append(' ').append(type).append('\n');
    out.append(name).append(' ').append(value).append('\n');
}

}  // namespace

Figures figuresOf(const QJsonObject& r) {
    Figures f;
    f.volts = number(r, "voltage_V", 1.0);
    f.amperes = number(r, "current_mA", 1e-3);
    f.watts = number(r, "power_mW", 1e-3);
    // Kilo-ohms go up to ohms, so this factor is 1e3 where the milli-units take 1e-3: 0.047 kOhm
    // becomes 47 ohms.
    f.ohms = number(r, "resistance_kOhm", 1e3);
    f.celsius = number(r, "temperature_C", 1.0);
    f.wattHours = number(r, "energy_mWh", 1e-3);
    f.ampereHours = number(r, "charge_mAh", 1e-3);
    return f;
}

QByteArray metricsText(const MetricsState& s) {
    QByteArray out;
    // Stands in before the first record, so that each readout below comes out as NaN. It is a
    // named local because f refers to it until the end of the function.
    const Figures none;
    const Figures& f = s.latest ? *s.latest : none;
    family(out, "quvo_voltage_volts", "gauge", "The meter's voltage in the latest record.",
           sample(f.volts));
    family(out, "quvo_current_amperes", "gauge", "The meter's current in the latest record.",
           sample(f.amperes));
    family(out, "quvo_power_watts", "gauge", "Power (voltage times current) in the latest record.",
           sample(f.watts));
    family(out, "quvo_resistance_ohms", "gauge",
           "Resistance (voltage over current) in the latest record.", sample(f.ohms));
    family(out, "quvo_temperature_celsius", "gauge",
           "The meter's temperature in the latest record.", sample(f.celsius));
    // Prometheus counts energy in joules and charge in coulombs (its linter refuses "hours"):
    // 1 Wh = 3600 J, 1 Ah = 3600 C.
    family(out, "quvo_energy_joules", "gauge",
           "Energy added up while the elapsed clock runs, in the latest record (Wh x 3600).",
           sample(f.wattHours ? std::optional(*f.wattHours * 3600.0) : std::nullopt));
    // A charge of 250 mAh arrives here as 0.25 Ah and leaves as 900 C. The product is taken only
    // when there is a value, since a missing one must stay NaN.
    family(out, "quvo_charge_coulombs", "gauge",
           "Charge added up while the elapsed clock runs, in the latest record (Ah x 3600).",
           sample(f.ampereHours ? std::optional(*f.ampereHours * 3600.0) : std::nullopt));
    family(out, "quvo_meter_up", "gauge", "1 while the meter is present, 0 while it is away.",
           s.meterPresent ? "1" : "0");
    family(out, "quvo_port_open", "gauge", "1 while the meter's port is open.",
           s.connected ? "1" : "0");
    family(out, "quvo_records_total", "counter", "Records taken since the recorder started.",
           QByteArray::number(static_cast<qulonglong>(s.records)));
    family(out, "quvo_meter_losses_total", "counter",
           "Times the meter went away (lost or silent) since the recorder started.",
           QByteArray::number(static_cast<qulonglong>(s.meterLosses)));
    // Before the first record there is no time to give, and the family is left out: a 0 would read
    // as a record taken in 1970.
    if (s.lastRecordSeconds) {
        family(out, "quvo_last_record_timestamp_seconds", "gauge",
               "When the latest record was taken, in seconds since the epoch.",
               sample(s.lastRecordSeconds));
    }
    // Written even when there has been no run, as 0. The run figures below need only a run to be
    // known, so after its end they stay while this goes back to 0.
    family(out, "quvo_run_active", "gauge", "1 while a test run is on.",
           s.run && s.run->active ? "1" : "0");
    if (s.run) {
        family(out, "quvo_run_elapsed_seconds", "gauge",
               "How long the test run going on (or the last one) has run.",
               sample(s.run->elapsedSeconds));
        // The run's charge comes in mAh, not Ah, hence 3.6 and not 3600: 250 mAh x 3.6 = 900 C.
        // The energy below goes the same way from mWh to joules.
        family(out, "quvo_run_charge_coulombs", "gauge",
               "Charge over the test run going on (or the last one), mAh x 3.6.",
               sample(s.run->chargeMah * 3.6));
        family(out, "quvo_run_energy_joules", "gauge",
               "Energy over the test run going on (or the last one), mWh x 3.6.",
               sample(s.run->energyMwh * 3.6));
    }
    // The test asks whether there is a value at all, and the star below reads it: a false inside
    // still writes the family, as 0, and only an empty optional leaves it out.
    if (s.warningActive) {
        family(out, "quvo_warning_active", "gauge",
               "1 while a warning of the test run stands (given, its condition not yet broken).",
               *s.warningActive ? "1" : "0");
    }
    // Without a broker asked for, the four families are absent, so a 0 for the connection means a
    // broker that is wanted but not connected.
    if (s.mqtt) {
        family(out, "quvo_mqtt_connected", "gauge", "1 while the broker is connected.",
               s.brokerUp ? "1" : "0");
        family(out, "quvo_mqtt_queued_messages", "gauge",
               "Messages waiting for the broker's acknowledgement.",
               QByteArray::number(static_cast<qulonglong>(s.mqttQueued)));
        family(out, "quvo_mqtt_sent_total", "counter",
               "Messages the broker acknowledged since the recorder started.",
               QByteArray::number(static_cast<qulonglong>(s.mqttSent)));
        family(out, "quvo_mqtt_dropped_total", "counter",
               "Oldest messages dropped because the queue for an absent broker was full.",
               QByteArray::number(static_cast<qulonglong>(s.mqttDropped)));
    }
    return out;
}

}  // namespace quvo::net
