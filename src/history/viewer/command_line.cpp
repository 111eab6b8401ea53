/*
 * Turns the viewer's arguments into Options and carries out the report and the export, with
 * messages on the error stream and an exit code as the result. parseOptions runs each option's own
 * check through the table's functions, then combination for options that must or must not go
 * together, and ends at once with help or an error. runReport and runExport expect Options that
 * passed both. Each first makes sure that its output is none of the files it reads, and writes
 * after that. Times are wall-clock milliseconds throughout, so no time zone enters the choice of
 * records.
 */
#include "history/viewer/command_line.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimeZone>
#include <cmath>
#include <functional>

#include "history/data/axis_ticks.hpp"
#include "history/data/notes.hpp"
#include "history/data/recording.hpp"
#include "history/draw/history_export.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/run_bands.hpp"
#include "history/draw/run_report.hpp"
#include "history/viewer/picture_size.hpp"
#include "log/event_log.hpp"
#include "log/log_journal.hpp"
#include "text/option_table.hpp"

namespace quvo::history {

namespace {

// Fills one of TimeArgument's two values: a clock time gives the second of the day ("07:30" is
// 27000) and waits for a day from chosenStretch, while a full date and time gives milliseconds.
// Text shaped like a clock time but out of range, such as "25:00", is refused here and not tried
// as a date.
std::optional<TimeArgument> parseTime(const QString& text) {
    static const QRegularExpression clock(QStringLiteral("^(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
    const QRegularExpressionMatch m = clock.match(text);
    if (m.hasMatch()) {
        const int h = m.captured(1).toInt();
        const int min = m.captured(2).toInt();
        const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        if (h > 23 || min > 59 || s > 59) {
            return std::nullopt;
        }
        return TimeArgument{h * 3600 + min * 60 + s, std::nullopt};
    }
    // The file's wall clock: the date and time as written, whatever the time zone.
    const std::optional<std::int64_t> wall = wallMsOf(text);
    if (!wall) {
        return std::nullopt;
    }
    return TimeArgument{std::nullopt, *wall};
}

}  // namespace

// Gives the stretch as from, included, to to, excluded. The time line must have records, as the
// first and last supply the defaults and the day for clock times. The result may be back to front
// when a full date in --to lies before --from; the caller has to check for that.
std::pair<double, double> chosenStretch(const Options& o, const Timeline& t) {
    // Midnight of the first record's day. The second modulo keeps the remainder positive for times
    // before 1970: -1 gives 86399999 and so midnight at -86400000, where a plain remainder would
    // give 0, the day after.
    const std::int64_t dayStart = t.firstMs() - (t.firstMs() % 86400000 + 86400000) % 86400000;
    double from = static_cast<double>(t.firstMs());
    // One millisecond past the last record, as the end is excluded and that record would be lost
    // otherwise.
    double to = static_cast<double>(t.lastMs()) + 1;
    if (o.from) {
        from = o.from->ms ? static_cast<double>(*o.from->ms)
                          : static_cast<double>(dayStart + *o.from->secondOfDay * 1000LL);
    }
    if (o.to) {
        if (o.to->ms) {
            to = static_cast<double>(*o.to->ms);
        } else {
            // A clock time on the day of --from (of the first record without one), or on the
            // day after when it is at or before --from.
            const auto from0 = static_cast<std::int64_t>(std::floor(from));
            const std::int64_t day =
                o.from ? from0 - (from0 % 86400000 + 86400000) % 86400000 : dayStart;
            std::int64_t end = day + *o.to->secondOfDay * 1000LL;
            // With --from 22:00 and --to 06:00 the end first falls 16 hours before the start, and
            // a day is added to make it the next morning. Without --from there is nothing to
            // cross, so the time stays on the first record's day.
            if (o.from && static_cast<double>(end) <= from) {
                end += 86400000;
            }
            to = static_cast<double>(end);
        }
        // The whole of the last second named.
        to += 1000;
    }
    return {from, to};
}

namespace {

QString sizeOption(Options& o, const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
    const QRegularExpressionMatch m = pattern.match(value);
    // Text of another form counts as 0 by 0 and meets the same range check as a real size. The
    // pattern's limit of five digits keeps toInt from overflowing.
    const int w = m.hasMatch() ? m.captured(1).toInt() : 0;
    const int h = m.hasMatch() ? m.captured(2).toInt() : 0;
    if (w < kSmallestPictureSize.width() || h < kSmallestPictureSize.height() ||
        w > kLargestPictureSize.width() || h > kLargestPictureSize.height()) {
        return QStringLiteral("--size wants WIDTHxHEIGHT, from %1x%2 to %3x%4: %5")
            .arg(kSmallestPictureSize.width())
            .arg(kSmallestPictureSize.height())
            .arg(kLargestPictureSize.width())
            .arg(kLargestPictureSize.height())
            .arg(value);
    }
    o.size = QSize(w, h);
    return {};
}

// The function returned writes through a reference and keeps the option's name as a bare pointer,
// so both must outlive it; the callers pass members of Options and string literals.
std::function<QString(const QString&)> timeOption(std::optional<TimeArgument>& target,
                                                  const char* option) {
    return [&target, option](const QString& value) {
        // A bad value also clears the target, so a time from an earlier use of the option does not
        // remain.
        target = parseTime(value);
        if (!target) {
            return QStringLiteral("%1 wants HH:MM, HH:MM:SS or YYYY-MM-DDTHH:MM:SS: %2")
                .arg(QLatin1String(option), value);
        }
        return QString();
    };
}

// A file to write or read, which an empty value cannot name.
std::function<QString(const QString&)> fileOption(QString& target, const char* refusal) {
    // The empty value is stored as well as refused; the message is what stops the program from
    // going on with it.
    return [&target, refusal](const QString& value) {
        target = value;
        return value.isEmpty() ? QString::fromLatin1(refusal) : QString();
    };
}

std::function<QString(const QString&)> textOption(QString& target) {
    return [&target](const QString& value) {
        target = value;
        return QString();
    };
}

std::function<QString(const QString&)> switchOption(bool& target) {
    return [&target](const QString&) {
        target = true;
        return QString();
    };
}

// The viewer's options, in the order of its help, each applied to `o` when given.
OptionTable historyOptions(Options& o) {
    // The rows hold references into `o`, so the table must not be used after `o` is gone or has
    // been moved elsewhere.
    OptionTable table;
    table.program = QStringLiteral("quvo-history");
    table.description =
        QStringLiteral("Shows the meter's day's files on a zoomable time plot, or exports them.");
    table.argumentsName = QStringLiteral("files");
    table.argumentsHelp = QStringLiteral("Day's files to open.");
    table.argumentsSyntax = QStringLiteral("[FILE.csv...]");
    // Qt's words for its help options; there are no Qt options to add to it here, so both give
    // the same help.
    OptionRow help{{QStringLiteral("h"), QStringLiteral("help")},
                   {},
                   QStringLiteral("Displays help on commandline options.")};
    help.showsHelp = true;
    OptionRow helpAll{{QStringLiteral("help-all")},
                      {},
                      QStringLiteral("Displays help including Qt specific options.")};
    helpAll.showsHelp = true;
    table.rows = {
        help,
        helpAll,
        {{QStringLiteral("export-png")},
         QStringLiteral("OUT"),
         QStringLiteral(
             "Draw the plot into OUT and exit: PNG for a name ending in .png, SVG for .svg."),
         [&o](const QString& value) {
             o.png = value;
             if (value.isEmpty()) {
                 return QStringLiteral("--export-png needs a file name");
             }
             // The name's ending is checked while the options are read, before any file is opened.
             // The message offers SVG just where this build can write it.
             if (pictureFormat(value) == PictureFormat::None) {
                 return QStringLiteral("--export-png writes PNG (a name ending in .png)%1: %2")
                     .arg(canWriteSvg() ? QStringLiteral(" or SVG (.svg)") : QString(), value);
             }
             return QString();
         }},
        {{QStringLiteral("export-csv")},
         QStringLiteral("OUT"),
         QStringLiteral("Write the records as UTF-8 CSV, oldest first, into OUT and exit."),
         fileOption(o.csv, "--export-csv needs a file name")},
        {{QStringLiteral("size")},
         QStringLiteral("WxH"),
         QStringLiteral("Picture size, from %1x%2 to %3x%4; default %5x%6.")
             .arg(kSmallestPictureSize.width())
             .arg(kSmallestPictureSize.height())
             .arg(kLargestPictureSize.width())
             .arg(kLargestPictureSize.height())
             .arg(kDefaultPictureSize.width())
             .arg(kDefaultPictureSize.height()),
         [&o](const QString& value) { return sizeOption(o, value); }},
        {{QStringLiteral("from")},
         QStringLiteral("TIME"),
         QStringLiteral("Start of the stretch: HH:MM or HH:MM:SS on the day of the first record, "
                        "or a date and time, YYYY-MM-DDTHH:MM:SS."),
         timeOption(o.from, "--from")},
        {{QStringLiteral("to")},
         QStringLiteral("TIME"),
         QStringLiteral("End of the stretch, its whole second: HH:MM or HH:MM:SS on the day of "
                        "--from (the day after when at or before it), or YYYY-MM-DDTHH:MM:SS."),
         timeOption(o.to, "--to")},
        {{QStringLiteral("runs")},
         {},
         QStringLiteral("List the test runs (result files) under the FOLDERs given, newest first."),
         switchOption(o.runs)},
        {{QStringLiteral("format")},
         QStringLiteral("FORMAT"),
         QStringLiteral("With --runs: text (default), csv or json."),
         textOption(o.format)},
        {{QStringLiteral("name")},
         QStringLiteral("PATTERN"),
         QStringLiteral("With --runs: only runs whose name matches, with * and ? (\"cell A*\")."),
         textOption(o.name)},
        {{QStringLiteral("trend")},
         QStringLiteral("PATTERN"),
         QStringLiteral("With --runs: the capacity of the runs so named, run by run, with a fitted "
                        "line; drawn with --export-png."),
         textOption(o.trend)},
        {{QStringLiteral("report")},
         QStringLiteral("RESULT.json"),
         QStringLiteral("Write a one-page PDF report of the test run whose result file is "
                        "RESULT.json, from the day's files beside it (or those named), and exit."),
         fileOption(o.report, "--report needs a result file")},
        {{QStringLiteral("output")},
         QStringLiteral("FILE.pdf"),
         QStringLiteral("With --report: the PDF to write, by default the result file's name "
                        "ending in .pdf."),
         textOption(o.reportOutput)},
        {{QStringLiteral("summary")},
         {},
         QStringLiteral("Print the figures of a run's stretch (--run) or of --from to --to (both "
                        "as YYYY-MM-DDTHH:MM:SS[.mmm]) as JSON with a result file's keys."),
         switchOption(o.summary)},
        {{QStringLiteral("run")},
         QStringLiteral("RESULT.json"),
         QStringLiteral("With --summary: the run's result file."),
         textOption(o.run)},
    };
    return table;
}

// What the options ask for together: the message for options that do not go together, or "".
QString combination(Options& o, const OptionsRead& read) {
    // Tells an option given with an empty value from one not given, which the stored strings alone
    // cannot.
    const auto given = [&read](const char* name) { return read.isGiven(QLatin1String(name)); };
    if (given("output") && !given("report")) {
        return QStringLiteral("--output names the PDF of a --report");
    }
    if (!o.report.isEmpty() && (!o.png.isEmpty() || !o.csv.isEmpty() || o.runs)) {
        return QStringLiteral(
            "--report is made alone, without --export-png, --export-csv or --runs");
    }
    // The default must be set before the check of the ending below, which it then passes. Only the
    // last ending is replaced, so "cell.1.json" gives "cell.1.pdf" in the same folder.
    if (!o.report.isEmpty() && o.reportOutput.isEmpty()) {
        const QFileInfo result(o.report);
        o.reportOutput = result.dir().filePath(result.completeBaseName() + QStringLiteral(".pdf"));
    }
    if (!o.reportOutput.isEmpty() &&
        !o.reportOutput.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        return QStringLiteral("--output writes PDF (a name ending in .pdf): %1")
            .arg(o.reportOutput);
    }
    if (!o.runs && (given("format") || given("name") || given("trend"))) {
        return QStringLiteral("--format, --name and --trend go with --runs");
    }
    // A picture goes with --runs only when there is a trend to draw, so --export-png without
    // --trend is refused, as are a CSV export and a stretch of time.
    if (o.runs &&
        (!QStringList{QStringLiteral("text"), QStringLiteral("csv"), QStringLiteral("json")}
              .contains(o.format) ||
         !o.csv.isEmpty() || (!o.png.isEmpty() && o.trend.isEmpty()) || given("from") ||
         given("to"))) {
        return QStringLiteral(
            "--runs takes --format text, csv or json, --name, and --trend "
            "PATTERN with --export-png and --size");
    }
    // An empty pattern would look the same as none at all further on, so it is refused while it
    // can still be told that it was given.
    if (o.runs && ((given("name") && o.name.isEmpty()) || (given("trend") && o.trend.isEmpty()))) {
        return QStringLiteral("--name and --trend need a pattern");
    }
    if (given("run") && (!o.summary || o.run.isEmpty())) {
        return QStringLiteral("--run RESULT.json goes with --summary");
    }
    // The stretch must come from one source: a result file without --from and --to, or both of
    // these as full dates. A clock time such as 08:00 has no ms and is refused, as no day is known
    // for it here.
    if (o.summary && (o.exporting() || o.runs ||
                      (o.run.isEmpty() && !(o.from && o.from->ms && o.to && o.to->ms)) ||
                      (!o.run.isEmpty() && (o.from || o.to)))) {
        return QStringLiteral(
            "--summary takes --run RESULT.json, or --from and --to as YYYY-MM-DDTHH:MM:SS");
    }
    return {};
}

}  // namespace

// Help wins over errors, and an error in a single option over one in their combination.
// combination runs only when reading went well, so it does not judge half-read options; it may
// also fill in the report's output name.
std::variant<Options, EndAtOnce> parseOptions(const QStringList& arguments) {
    Options o;
    const OptionsRead read = readOptions(historyOptions(o), arguments);
    if (read.answer) {
        return EndAtOnce{kExitOk, *read.answer};
    }
    QString error = read.error.isEmpty() ? combination(o, read) : read.error;
    if (!error.isEmpty()) {
        return EndAtOnce{kExitUsage, error};
    }
    o.files = read.arguments;
    return o;
}

// Files named on the command line win; without them the newest day's file in the program's own
// folder is taken. An empty list means there is none, which the caller must handle.
QStringList filesToOpen(const Options& options) {
    if (!options.files.isEmpty()) {
        return options.files;
    }
    const QString newest = newestDayFile(QCoreApplication::applicationDirPath());
    return newest.isEmpty() ? QStringList() : QStringList{newest};
}

// Reads the result file first, since its run decides which day's files are used when none are
// named. A result or report file that fails gives kExitFile; an output that is one of the inputs
// gives kExitUsage, before anything is written.
int runReport(const Options& options, QTextStream& err) {
    std::optional<run::RunResult> result = run::readResult(options.report);
    if (!result) {
        err << "quvo-history: " << options.report << " is no result file that can be read\n";
        return kExitFile;
    }
    const QStringList days =
        options.files.isEmpty() ? dayFilesOf(bandOf(options.report, *result)) : options.files;
    // The report never takes the place of a file it reads.
    const QString target = QFileInfo(options.reportOutput).canonicalFilePath();
    // All that must not be overwritten: the result file and, for each day, the day's file with its
    // journal, events and notes.
    QStringList read{options.report};
    for (const QString& day : days) {
        read << day << dailylog::journalName(day) << dailylog::eventsNameFor(day)
             << notesPathFor(day);
    }
    for (const QString& path : read) {
        // Canonical paths see through links and relative spellings, so two names for one file
        // compare equal. They are empty for a file that does not exist: a new output clashes with
        // nothing, and a missing companion file matches no target.
        if (!target.isEmpty() && QFileInfo(path).canonicalFilePath() == target) {
            err << "quvo-history: " << options.reportOutput << " is " << QFileInfo(path).fileName()
                << ", which the report reads: write it elsewhere\n";
            return kExitUsage;
        }
    }
    QString error;
    QStringList notes;
    const bool written = writeRunReport(options.report, days, options.reportOutput, &error, &notes);
    // Printed before the outcome is looked at, so the notes reach the reader whether or not the
    // report was written.
    for (const QString& note : notes) {
        err << "quvo-history: " << note << '\n';
    }
    if (!written) {
        err << "quvo-history: cannot write " << options.reportOutput << ": " << error << '\n';
        return kExitFile;
    }
    return kExitOk;
}

// Exports the chosen stretch as CSV, as a picture or as both. The order matters: the outputs are
// checked against the inputs first, then everything is read, and nothing is written until the
// stretch is known to hold records.
int runExport(const Options& options, QTextStream& err) {
    const QStringList files = filesToOpen(options);
    if (files.isEmpty()) {
        err << "quvo-history: no day's file named, and none beside the program\n";
        return kExitFile;
    }
    // An export never takes the place of a file it reads: the day's records would be gone.
    for (const QString& out : {options.csv, options.png}) {
        // An output not asked for has an empty name and is skipped. So is one that does not exist
        // yet, whose canonical path is empty.
        const QString target = out.isEmpty() ? QString() : QFileInfo(out).canonicalFilePath();
        for (const QString& day : files) {
            for (const QString& read : {day, dailylog::journalName(day),
                                        dailylog::eventsNameFor(day), notesPathFor(day)}) {
                if (!target.isEmpty() && QFileInfo(read).canonicalFilePath() == target) {
                    err << "quvo-history: " << out << " is " << QFileInfo(read).fileName()
                        << ", which the export reads: write it elsewhere\n";
                    return kExitUsage;
                }
            }
        }
    }
    Recording recording;
    // The recording is opened before the notes, which take their paths from it: absolute and
    // without doubles.
    recording.open(files);
    NoteBook notes;
    notes.open(recording.paths());
    // One file that cannot be read ends the export, even if others could be. Single lines that
    // were skipped are only reported below, and the export goes on.
    if (!recording.errors().isEmpty()) {
        for (const QString& error : recording.errors()) {
            err << "quvo-history: cannot read " << error << '\n';
        }
        return kExitFile;
    }
    for (const auto& [path, skipped] : recording.skipped()) {
        err << QFileInfo(path).fileName() << ": " << skipped.count
            << (skipped.count == 1 ? " line" : " lines") << " could not be read (the first is line "
            << skipped.firstLine << ")\n";
    }
    for (const EventIndex::TooLong& skipped : recording.eventsTooLong()) {
        err << "quvo-history: "
            << tooLongText(skipped.path, skipped.count, skipped.firstLine, dailylog::kMaxEventLine)
            << '\n';
    }
    for (const NotesTooLong& skipped : notes.tooLong()) {
        err << "quvo-history: "
            << tooLongText(skipped.path, skipped.count, skipped.firstLine, kMaxNoteLine) << '\n';
    }
    const Timeline& t = recording.timeline();
    // An export of nothing is no export: a script must not take it for the day's records.
    if (t.empty()) {
        err << "quvo-history: no record could be read from " << files.join(QStringLiteral(", "))
            << '\n';
        return kExitFile;
    }
    const std::pair<double, double> stretch = chosenStretch(options, t);
    // The records from first up to but not including last lie in the stretch, and the CSV is
    // written from just these two bounds.
    const std::size_t first = t.lowerBound(stretch.first);
    const std::size_t last = t.lowerBound(stretch.second);
    if (first >= last) {  // none, or a --to before --from
        // The values count wall-clock time, so they are formatted as UTC to print that clock
        // unchanged; local time would shift them by the zone's offset.
        const auto at = [](double ms) {
            return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::utc())
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        err << "quvo-history: no record from " << at(stretch.first) << " to " << at(stretch.second)
            << '\n';
        return kExitFile;
    }
    // The CSV comes first: if the picture fails afterwards, the CSV file is already written and
    // stays, though the exit code is kExitFile.
    if (!options.csv.isEmpty()) {
        QString error;
        if (!writeCsv(t, first, last, options.csv, &error, &recording.gaps(), &notes.notes())) {
            err << "quvo-history: cannot write " << options.csv << ": " << error << '\n';
            return kExitFile;
        }
    }
    if (!options.png.isEmpty()) {
        // The plot is handed the addresses of the time line, notes and gaps, so recording and
        // notes must stay alive and unchanged until the picture is written.
        HistoryPlot plot;
        plot.resize(options.size);
        plot.setTimeline(&t);
        plot.setNotes(&notes.notes());
        plot.setGaps(&recording.gaps());
        // Without either option the plot keeps the view it has from its time line.
        if (options.from || options.to) {
            plot.showStretch(stretch.first, stretch.second);
        }
        QString error;
        // The run bands as the window shows them, and a title line: the files and the stretch.
        const std::vector<RunBand> bands = findRunBands(recording.paths());
        plot.setRunBands(&bands);
        // The stretch asked for, its last second named as given.
        const QString title =
            pictureTitle(recording.paths(), QString(), stretch.first, stretch.second - 1);
        // The title was made with the end less 1 ms, as the end is excluded: --to 06:00:00 ends
        // the stretch at 06:00:01.000, and 06:00:00.999 still bears the second that was asked for.
        if (!writePicture(plot, options.size, options.png, &error, title)) {
            err << "quvo-history: cannot write " << options.png << ": " << error << '\n';
            return kExitFile;
        }
    }
    return kExitOk;
}

}  // namespace quvo::history
