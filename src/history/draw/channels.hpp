#pragma once
// What the plot, the legend and the export call each readout, its unit and its colour.

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "history/data/day_file.hpp"

namespace quvo::history {

struct ChannelInfo {
    Channel channel;
    const char* name;     // UTF-8
    const char* unit;     // UTF-8; the resistance column holds kilo-ohms whatever its unit says
    const char* csvName;  // column of the exported CSV
    QRgb colour;
    bool shownAtFirst;
};

inline constexpr std::array<ChannelInfo, kChannelCount> kChannels = {{
    {Channel::Voltage, "Voltage", "V", "voltage_V", 0x1f5fbf, true},
    {Channel::Current, "Current", "mA", "current_mA", 0xd62728, true},
    {Channel::Power, "Power", "mW", "power_mW", 0x2a9d3a, true},
    {Channel::Resistance, "Resistance", "k\xCE\xA9", "resistance_kOhm", 0x8e44ad, false},
    {Channel::Energy, "Energy", "mWh", "energy_mWh", 0xb8620b, false},
    {Channel::Charge, "Charge", "mAh", "charge_mAh", 0xc2378f, false},
    {Channel::Temperature, "Temperature", "\xE2\x84\x83", "temperature_C", 0x6b7d12, false},
}};

inline const ChannelInfo& info(Channel c) {
    return kChannels[static_cast<std::size_t>(c)];
}

inline QString channelName(Channel c) {
    return QString::fromUtf8(info(c).name);
}

inline QString channelUnit(Channel c) {
    return QString::fromUtf8(info(c).unit);
}

// A readout's value as the cursor and the export write it: in fixed notation with the decimals the
// file wrote it with, so "50.500" stays "50.500" and "0.0001" is never "1e-04"; with
// kShortestDigits, the shortest text that reads back as the same single-precision number.
QString valueText(float value, std::uint8_t decimals = kShortestDigits);
// The same text appended to `out` ("" for a value that is not a number).
void appendValueText(std::string& out, float value, std::uint8_t decimals = kShortestDigits);

// A figure worked out from readouts (a mean, a difference) with `decimals` decimals; "–" for one
// that is not a number. Negative `decimals`: six significant digits.
QString figureText(double value, int decimals);

}  // namespace quvo::history
