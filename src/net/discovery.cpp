#include "net/discovery.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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

std::vector<DiscoveryConfig> discoveryConfigs(const QString& prefix) {
    const QString node = nodeId(prefix);
    const QString status = prefix + QStringLiteral("/status");
    QJsonObject device;
    device[QStringLiteral("identifiers")] = QJsonArray{node};
    device[QStringLiteral("name")] = QStringLiteral("QUVO meter %1").arg(prefix);
    device[QStringLiteral("model")] = QStringLiteral("QUVO_TA / QUVO_TB");
    device[QStringLiteral("manufacturer")] = QStringLiteral("QUVO");
    // The retained status as availability: "away" (no meter) is as unavailable as "offline" (no
    // recorder).
    QJsonObject availability;
    availability[QStringLiteral("topic")] = status;
    availability[QStringLiteral("payload_available")] = QStringLiteral("online");
    availability[QStringLiteral("payload_not_available")] = QStringLiteral("offline");
    availability[QStringLiteral("value_template")] =
        QStringLiteral("{{ 'online' if value == 'online' else 'offline' }}");

    std::vector<DiscoveryConfig> configs;
    for (const Sensor& s : kSensors) {
        QJsonObject config;
        const QString id = node + QLatin1Char('_') + QLatin1String(s.id);
        config[QStringLiteral("name")] = QLatin1String(s.name);
        config[QStringLiteral("unique_id")] = id;
        config[QStringLiteral("object_id")] = id;
        config[QStringLiteral("state_topic")] = prefix + QStringLiteral("/record");
        config[QStringLiteral("value_template")] = valueTemplate(s);
        config[QStringLiteral("unit_of_measurement")] = QString::fromUtf8(s.unit);
        if (s.deviceClass != nullptr) {
            config[QStringLiteral("device_class")] = QLatin1String(s.deviceClass);
        }
        config[QStringLiteral("state_class")] = QLatin1String(s.stateClass);
        config[QStringLiteral("availability")] = QJsonArray{availability};
        config[QStringLiteral("device")] = device;
        configs.push_back({QStringLiteral("homeassistant/sensor/%1/%2/config")
                               .arg(node, QLatin1String(s.id))
                               .toUtf8(),
                           QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return configs;
}

}  // namespace quvo::net
