#pragma once
// Home Assistant's MQTT discovery: one retained config per sensor, so that the meter's readings
// appear there as sensors of one device with their units, read from PREFIX/record and available
// while PREFIX/status says "online".

#include <QByteArray>
#include <QString>
#include <vector>

namespace quvo::net {

struct DiscoveryConfig {
    QByteArray topic;    // homeassistant/sensor/<node>/<sensor>/config
    QByteArray payload;  // JSON
};

std::vector<DiscoveryConfig> discoveryConfigs(const QString& prefix);

}  // namespace quvo::net
