#include "net/discovery.hpp"

#include "text/json_writer.hpp"

namespace quvo::net {

namespace {

struct Sensor {
    const char* id;
    const char* name;
    const char* key;      // in the record's object
    const char* divisor;  // from the record's unit to the sensor's, or null
    const char* unit;
    const char* deviceClass;  // or null
    const char* stateClass;
};

// Units Home Assistant knows for each device class; the record's milli-units are scaled.
constexpr Sensor kSensors[] = {
    {"voltage", "Voltage", "voltage_V", nullptr, "V", "voltage", "measurement"},
    {"current", "Current", "current_mA", nullptr, "mA", "current", "measurement"},
    {"power", "Power", "power_mW", "1000", "W", "power", "measurement"},
    {"resistance", "Resistance", "resistance_kOhm", nullptr, "k\u03a9", nullptr, "measurement"},
    {"temperature", "Temperature", "temperature_C", nullptr, "\u00b0C", "temperature",
     "measurement"},
    {"energy", "Energy", "energy_mWh", "1000", "Wh", "energy", "total"},
    {"charge", "Charge", "charge_mAh", nullptr, "mAh", nullptr, "total"},
};

// The reading from a record. A record without it renders nothing, which Home Assistant takes as
// no news for a numeric sensor: while the meter is away its sensors show unavailable (the
// status), never "None", and the reading before stands when the meter is back. A readout out of
// range, with the meter there, renders "None": the sensor's state is unknown.
QString valueTemplate(const Sensor& s) {
    const QString value = QStringLiteral("value_json.%1").arg(QLatin1String(s.key));
    const QString scaled = s.divisor == nullptr
                               ? value
                               : QStringLiteral("%1 / %2").arg(value, QLatin1String(s.divisor));
    return QStringLiteral(
               "{{ %1 if %2 is number else ('None' if '%3_over_range' in value_json "
               "else '') }}")
        .arg(scaled, value, QLatin1String(s.key));
}

// A topic level and an id of letters, digits, "_" and "-" only.
QString nodeId(const QString& prefix) {
    QString id;
    for (const QChar ch : prefix) {
        const bool plain = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) ||
                           (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) ||
                           (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) ||
                           ch == QLatin1Char('-');
        id.append(plain ? ch : QLatin1Char('_'));
    }
    return QStringLiteral("quvo_") + id;
}

}  // namespace

// Each config's keys in alphabetical order, as Home Assistant has always been sent them.
std::vector<DiscoveryConfig> discoveryConfigs(const QString& prefix) {
    const QString node = nodeId(prefix);
    const QString status = prefix + QStringLiteral("/status");
    std::vector<DiscoveryConfig> configs;
    for (const Sensor& s : kSensors) {
        const QString id = node + QLatin1Char('_') + QLatin1String(s.id);
        json::Writer w;
        // The retained status as availability: "away" (no meter) is as unavailable as
        // "offline" (no recorder).
        w.object().key("availability").array().object();
        w.key("payload_available").text(u"online");
        w.key("payload_not_available").text(u"offline");
        w.key("topic").text(status);
        w.key("value_template").text(u"{{ 'online' if value == 'online' else 'offline' }}");
        w.end().end();
        w.key("device").object();
        w.key("identifiers").array().text(node).end();
        w.key("manufacturer").text(u"QUVO");
        w.key("model").text(u"QUVO_TA / QUVO_TB");
        w.key("name").text(QStringLiteral("QUVO meter %1").arg(prefix));
        w.end();
        if (s.deviceClass != nullptr) {
            w.key("device_class").text(QLatin1String(s.deviceClass));
        }
        w.key("name").text(QLatin1String(s.name));
        w.key("object_id").text(id);
        w.key("state_class").text(QLatin1String(s.stateClass));
        w.key("state_topic").text(prefix + QStringLiteral("/record"));
        w.key("unique_id").text(id);
        w.key("unit_of_measurement").text(QString::fromUtf8(s.unit));
        w.key("value_template").text(valueTemplate(s));
        configs.push_back({QStringLiteral("homeassistant/sensor/%1/%2/config")
                               .arg(node, QLatin1String(s.id))
                               .toUtf8(),
                           w.end().take()});
    }
    return configs;
}

}  // namespace quvo::net
