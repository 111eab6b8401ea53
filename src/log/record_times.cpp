/*
 * Writes and reads the lines that carry a record's exact time and the meter's presence. A line
 * states its instant twice, as a number and as local time text, and the reader takes it only when
 * the two agree. Reading keeps no state between lines, so a bad one costs only itself.
 */
#include "log/record_times.hpp"

#include <charconv>
#include <string_view>

#include "log/daily_log.hpp"
#include "log/event_log.hpp"

namespace quvo::dailylog {

QString timesNameFor(const QString& dayFileName) {
    return besideDayFile(dayFileName, QLatin1String(".times"));
}

QByteArray timesLine(const LocalTime& time, bool present) {
    QByteArray line = QByteArray::number(static_cast<qlonglong>(time.utcMs));
    line.append(',').append(isoTime(time, localUtcOffset(time)));
    line.append(',').append(QByteArray::number(static_cast<qlonglong>(time.steadyMs)));
    line.append(present ? ",present\n" : ",away\n");
    return line;
}

namespace {

// The whole text must be the number: "12x" stops short of the end and fails, as do an empty field
// and a value too big for 64 bits. `out` may already be written when this returns false.
bool readInteger(std::string_view text, std::int64_t* out) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, *out);
    return error == std::errc() && at == end && !text.empty();
}

}  // namespace

std::vector<RecordTime> readRecordTimes(const QByteArray& bytes) {
    std::vector<RecordTime> times;
    const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::size_t from = 0;
    while (from < all.size()) {
        std::size_t end = all.find('\n', from);
        if (end == std::string_view::npos) {
            break;  // a last line without its end: cut short
        }
        std::string_view line = all.substr(from, end - from);
        from = end + 1;
        // With a carriage return left on, the last field would match neither "present" nor "away".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string_view field[4];
        std::size_t n = 0;
        // Stops at four fields, so "a,b" gives n = 2 and is dropped below.
        for (std::size_t at = 0; n < 4;) {
            const std::size_t comma = line.find(',', at);
            field[n++] = line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
            if (comma == std::string_view::npos) {
                break;
            }
            at = comma + 1;
        }
        RecordTime t;
        LocalTime local;
        // The header line goes out here too, since "utc_ms" is no integer.
        if (n != 4 || !readInteger(field[0], &t.utcMs) || !readInteger(field[2], &t.monotonicMs) ||
            (field[3] != "present" && field[3] != "away") ||
            !parseIsoTime(QString::fromLatin1(field[1].data(), qsizetype(field[1].size())),
                          &local) ||
            local.utcMs != t.utcMs) {
            continue;
        }
        // No column holds the wall second; it comes from the local time text.
        t.wallSeconds = local.wallSeconds();
        t.present = field[3] == "present";
        times.push_back(t);
    }
    return times;
}

}  // namespace quvo::dailylog
