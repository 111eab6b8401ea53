#pragma once
// A record's readouts as numbers in SI units, for the metrics and Home Assistant; and the
// Prometheus text that serves them.

#include <QByteArray>
#include <QJsonObject>
#include <cstdint>
#include <optional>

#include "net/outlet.hpp"

namespace quvo::net {

// Null where the record has no number (the meter away, a readout out of range).
struct Figures {
    std::optional<double> volts;
    std::optional<double> amperes;
    std::optional<double> watts;
    std::optional<double> ohms;
    std::optional<double> celsius;
    std::optional<double> wattHours;
    std::optional<double> ampereHours;
};

// From the record's object: voltage_V, current_mA, power_mW, resistance_kOhm, temperature_C,
// energy_mWh and charge_mAh, scaled to V, A, W, Ω, °C, Wh and Ah.
Figures figuresOf(const QJsonObject& record);

struct MetricsState {
    std::optional<Figures> latest;  // none before the first record
    bool meterPresent = false;
    bool connected = false;
    std::uint64_t records = 0;
    std::uint64_t meterLosses = 0;            // times the meter went from present to away
    std::optional<double> lastRecordSeconds;  // since the epoch
    // The broker, when one is asked for.
    bool mqtt = false;
    bool brokerUp = false;
    std::uint64_t mqttQueued = 0;
    std::uint64_t mqttDropped = 0;
    std::uint64_t mqttSent = 0;
    // The test run going on, or the last one; none before the first.
    std::optional<RunState> run;
    // Whether a warning stands, in a run with warning conditions.
    std::optional<bool> warningActive;
};

// The Prometheus text exposition format (version 0.0.4): HELP and TYPE for each family, NaN for
// a reading the latest record does not have.
QByteArray metricsText(const MetricsState& state);

}  // namespace quvo::net
