#pragma once
// The day's CSV log: its file name, header line, date-and-time text and record text, and the
// writing of a record under the header, newest first. The text functions are pure; the file
// functions open and close the file within the call and replace it in one step, so a reader (or
// an interruption) only ever sees the file as it was before or as it is after.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <string_view>

#include "files/atomic_file.hpp"
#include "log/day_file_format.hpp"
#include "state/clock.hpp"
#include "text/numeric_text.hpp"

namespace quvo::dailylog {

struct RecordFields;

// "QUVO" + year + month + day + ".csv", without leading zeros: 5 March 2021 is QUVO202135.csv
// (and 11 January and 1 November share a name, as they always have).
QString fileName(const LocalTime& time);
// A file kept beside a day's file: "QUVO202135.events" for "QUVO202135.csv" and ".events" (a path
// works as well as a name; ".CSV" too, as a file copied from elsewhere may be named).
QString besideDayFile(const QString& dayFileName, QLatin1String suffix);

// "2021年3月5日" followed by "11时37分7秒", "11时5分", "11时" or nothing, as the time of day has
// seconds, minutes, hours or is midnight. GBK bytes.
Text timeText(const LocalTime& time);
// The local time a record's time text names, when it is one exactly as timeText writes it (its
// instant not filled: the text has none); the one reader of the text for every program.
std::optional<LocalTime> parseTimeText(std::string_view text);

// The texts of one record, as the readouts and the settings hold them.
struct Readings {
    Text voltage;
    Text current;
    Text power;
    Text resistance;
    Text energy;
    Text charge;
    Text temperature;
    Text note;
    Text port;
};

// A record as it goes into the file: CR LF, then the 17 comma-separated fields (time, the readouts
// each followed by its unit, the note and the port). Nothing is quoted: a comma in the note adds
// fields, as readers of these files expect.
Text recordText(const LocalTime& time, const Readings& readings);

// The file's content with the record put in, right after the header. A file too short to hold a
// header gets one first: one whose header write was cut short (empty, or a start of the header)
// is completed as that write would have left it; other bytes are kept, byte for byte, below the
// records. Without it, the records would go in at byte 119 of whatever is there, through the
// middle of an earlier record.
QByteArray withRecord(QByteArrayView content, std::string_view record);

// Why `record` is not one whole record of the day's file `dayFileName` (a name or a path), or
// nothing when it is: CR LF, then the 17 fields as recordText writes them (the note may hold
// commas), no other CR or LF, dated a day whose file that is, every readout a number as the
// readouts hold them (or "-OVLD-"). An empty `dayFileName` checks no date.
std::optional<QString> recordFault(QByteArrayView record, const QString& dayFileName);
// The same check of a record's fields without the CR LF before them; into `split` and `when`
// what it read of them, so that a reader of the day's file need not split and parse them again.
std::optional<QString> recordFieldsFault(std::string_view fields, const QString& dayFileName,
                                         RecordFields& split, LocalTime& when);

using Outcome = WriteOutcome;

// First tick of the day: the header line alone.
Outcome createWithHeader(const QString& path);

// One record into the existing file, read once and written once: the file of one record at a
// time, which the batches of the log writer must equal (tests write their files with it).
Outcome insertRecord(const QString& path, std::string_view record, const MidwayHook& midway = {});

}  // namespace quvo::dailylog
