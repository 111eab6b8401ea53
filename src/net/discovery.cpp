#include "net/discovery.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quvo::net {

namespace {

struct Sensor {
    const char* id;
    const char* name;
    const char* template_;  // from the record's object
    const char* unit;
    const char* deviceClass;  // or null
    const char* stateClass;
};

// Units Home Assistant knows for each device class; the record's milli-units are scaled.
constexpr Sensor kSensors[] = {
    {"voltage", "Voltage", "{{ value_json.voltage_V }}", "V", "voltage", "measurement"},
    {"current", "Current", "{{ value_json.current_mA }}", "mA", "current", "measurement"},
    {"power", "Power",
     "{{ (value_json.power_mW / 1000) if value_json.power_mW is number else None }}", "W", "power",
     "measurement"},
    {"resistance", "Resistance", "{{ value_json.resistance_kOhm }}", "k\u03a9", nullptr,
     "measurement"},
    {"temperature", "Temperature", "{{ value_json.temperature_C }}", "\u00b0C", "temperature",
     "measurement"},
    {"energy", "Energy",
     "{{ (value_json.energy_mWh / 1000) if value_json.energy_mWh is number else None }}", "Wh",
     "energy", "total"},
    {"charge", "Charge", "{{ value_json.charge_mAh }}", "mAh", nullptr, "total"},
};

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
    QJsonObject availability;
    availability[QStringLiteral("topic")] = status;
    // "away" (no meter) is as unavailable as "offline" (no recorder).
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
        config[QStringLiteral("value_template")] = QLatin1String(s.template_);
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
