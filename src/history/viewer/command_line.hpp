#pragma once
// The command line of quvo-history:
//
//   quvo-history [FILE.csv ...]
//   quvo-history --export-png OUT.png [--size WxH] [--from HH:MM:SS --to HH:MM:SS] FILE...
//   quvo-history --export-csv OUT.csv [--from ... --to ...] FILE...
//   quvo-history --report RESULT.json [--output FILE.pdf] [FILE...]
//   quvo-history --runs [--format text|csv|json] [--name PATTERN] [FOLDER ...]
//   quvo-history --runs --trend PATTERN [--export-png OUT.png] [FOLDER ...]
//
// Without files it opens the newest day's file in the folder of the executable. With an export
// option it draws or writes and exits: 0 when done, 1 when a file cannot be read or written or
// the stretch asked for holds no record (an empty file holds none), 2 for a bad option (an export
// into a file that it reads among them).

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

class QTextStream;

namespace quvo::history {
class Timeline;
}

namespace quvo::history {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFile = 1;
inline constexpr int kExitUsage = 2;

// A time given as HH:MM[:SS] (on the first day of the records; a --to on the day of --from, or on
// the day after when it is at or before --from) or as a whole date and time, 2021-03-15T11:00:00.
struct TimeArgument {
    std::optional<int> secondOfDay;
    std::optional<std::int64_t> ms;  // when a date was given
};

struct Options {
    QStringList files;
    QString png;  // or .svg
    QString csv;
    QSize size{1600, 900};
    std::optional<TimeArgument> from;
    std::optional<TimeArgument> to;
    bool runs = false;  // the files are folders of result files
    QString format = QStringLiteral("text");
    QString name;
    QString trend;
    QString report;        // a run's result file, for its report
    QString reportOutput;  // the report's PDF
    bool summary = false;  // the figures of a run's stretch (--run) or of --from to --to
    QString run;           // a result file
    bool exporting() const { return !png.isEmpty() || !csv.isEmpty() || !report.isEmpty(); }
};

// A command line that ends the program at once: --help (exit 0, the help for stdout) or a bad
// option (exit 2, its message for stderr, without the program's name).
struct EndAtOnce {
    int exitCode = kExitUsage;
    QString text;
};

// The options, or what to print and the exit code when they end the program at once.
std::variant<Options, EndAtOnce> parseOptions(const QStringList& arguments);

// The stretch [from, to) in ms that the options ask for (everything without --from and --to), over
// a time line that is not empty. The picture shows exactly it, records or none.
std::pair<double, double> chosenStretch(const Options& options, const Timeline& timeline);

// The report of the run of `options.report`, from the day's files named or those beside it.
int runReport(const Options& options, QTextStream& err);

// Reads the files and writes the exports; messages go to `err`. Needs a QApplication (fonts).
int runExport(const Options& options, QTextStream& err);

// The files to open: those named, or the newest day's file beside the executable.
QStringList filesToOpen(const Options& options);

}  // namespace quvo::history
