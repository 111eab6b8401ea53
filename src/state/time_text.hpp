#pragma once
// The instants as texts: ISO 8601 with milliseconds and the local offset, as the events, the
// times file, the recorder's JSON lines and the result files write them, and read back.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "state/clock.hpp"

namespace quvo {

// "2021-03-05T11:37:07.250+01:00": ISO 8601 with milliseconds and the offset from UTC.
QByteArray isoTime(const LocalTime& time, int utcOffsetSeconds);
// The same for an instant (UTC milliseconds), in the local zone's offset there.
QString isoTime(qint64 msecs);
// "2021-03-15T11:37:07", or with ".100" when `withMs`, after `out`: a wall clock's milliseconds
// (LocalTime::wallMilliseconds) with no zone, as the viewer's CSV export writes its rows.
void appendWallIsoTime(std::string& out, std::int64_t wallMs, bool withMs);
// The offset from UTC, in seconds, that a clock reading carries; for a time built from its fields
// alone, the local zone's offset at that local time.
int localUtcOffset(const LocalTime& time);
// "2021-03-05T11:37:07.250+01:00" (milliseconds and offset may be left out) read back: the local
// fields as written, the instant its offset gives (without one, the local zone's rules) and the
// offset. False for a text that is not one.
bool parseIsoTime(const QString& text, LocalTime* out);
// The wall clock of a time as isoTime() writes it (the offset after it left aside), as
// LocalTime::wallMilliseconds counts it; nothing when the text is no such time.
std::optional<qint64> wallMillisecondsOf(const QString& isoTime);

}  // namespace quvo
