#pragma once
// The lines the recorder prints on stdout for each record: the day's file's own record in UTF-8
// (CSV, under the file's header), or one JSON object with the readouts as numbers.

#include <QByteArray>
#include <optional>
#include <string_view>

#include "log/daily_log.hpp"
#include "meter/meter_presence.hpp"
#include "state/clock.hpp"
#include "state/time_text.hpp"

namespace quvo::record {

// The day's file's header line (17 fields) in UTF-8, ended by "\n".
QByteArray csvHeaderLine();
// The record exactly as it goes into the day's file, in UTF-8, ended by "\n".
QByteArray csvLine(const LocalTime& time, const dailylog::Readings& readings);

// One JSON object and "\n": the time in ISO 8601 with milliseconds and the offset from UTC
// (`utcOffsetSeconds`), whether the meter was there ("meter": "present" or "away"), each readout
// as a number under a key that names its unit, the note and the port number. A readout out of
// range ("-OVLD-") is null, with "<key>_over_range": true beside it; one that is no number at all
// is null. While the meter is away the measured readouts (voltage, current, power, resistance,
// temperature) are null whatever the boxes hold; energy and charge keep their numbers.
QByteArray jsonLine(const LocalTime& time, int utcOffsetSeconds, const dailylog::Readings& readings,
                    Presence meter);

// The readout text as a JSON number ("+25.3" -> "25.3", "-0.0000" stays), or nothing when it is
// none.
std::optional<QByteArray> jsonNumber(std::string_view text);

}  // namespace quvo::record
