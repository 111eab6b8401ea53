#pragma once
// The one line of state that the recorder keeps up to date on a terminal's stderr.

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "text/numeric_text.hpp"

namespace quvo::record {

struct Status {
    QString device;  // the device the port opens, or what the port option said
    QString state;   // "connected", "waiting for the meter", ...
    std::int64_t records = 0;
    Text volts;  // readout texts, GBK
    Text milliamps;
    Text hours;  // the elapsed clock's boxes
    Text minutes;
    Text seconds;
};

// "/dev/ttyUSB0  connected  12 records  5.000 V  100.0 mA  0:01:05", in UTF-8.
QByteArray statusText(const Status& status);

// What rewrites the terminal's last line with `text`: back to its start, the text, and the rest
// of the old line cleared.
QByteArray rewriteLine(const QByteArray& text);
// What clears the line, so that a message can take its place.
QByteArray clearLine();

}  // namespace quvo::record
