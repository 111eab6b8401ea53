/*
 * Prints the test runs found in folders, or one trend over them, as a table, CSV or JSON, or
 * writes the trend as a picture. runRunsListing drives it: it lists the folders, reports missing
 * folders and skipped files, narrows the runs by name, then hands the rest to runsText, to
 * trendText or to a TrendPlot. JSON is written straight from the figures, while the table and CSV
 * share one set of string rows. Messages go to err, so out carries nothing but the listing.
 */
#include "history/viewer/run_listing.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>
#include <cmath>
#include <string>

#include "history/draw/history_export.hpp"
#include "history/draw/trend_plot.hpp"
#include "history/viewer/command_line.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"
#include "text/json_writer.hpp"

namespace quvo::history {

namespace {

// A figure at the decimals the result file writes it with; a value that is none stays none.
QString fixed(std::optional<double> x, int decimals) {
    // An absent value and a non-finite one both become an empty cell.
    return x && std::isfinite(*x) ? QString::number(*x, 'f', decimals) : QString();
}

// JSON's number for it, rounded to those decimals so that no binary tail shows.
QByteArray jsonNumber(std::optional<double> x, int decimals) {
    return json::number(x ? std::optional(run::roundedAsPrinted(*x, decimals)) : std::nullopt);
}

// Shown in the local time zone and to the second, for people; the CSV and JSON outputs use isoTime
// instead.
QString startText(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A table column's title, and whether its cells are figures, which are set to the right.
struct Column {
    const char* title;
    bool number;
};

// The rows under their titles, each column as wide as its widest text, figures to the right.
QByteArray table(const std::vector<Column>& columns, const std::vector<QStringList>& rows) {
    // Widths start from the titles, so a table without rows still prints a proper heading. They
    // count QString units, not UTF-8 bytes, so an accented letter in a name does not push the next
    // column out of line.
    std::vector<qsizetype> width;
    for (const Column& c : columns) {
        width.push_back(QString::fromUtf8(c.title).size());
    }
    for (const QStringList& row : rows) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // value() returns an empty string past the end, so a row with too few cells is padded
            // instead of being read out of range.
            width[k] = std::max(width[k], row.value(static_cast<qsizetype>(k)).size());
        }
    }
    const auto line = [&](const QStringList& cells) {
        QString text;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const QString cell = cells.value(static_cast<qsizetype>(k));
            const bool last = k + 1 == columns.size();
            // In a column 6 wide, the figure "1.5" gets three spaces before it, and a text of that
            // length three after it. Text in the last column is not padded, which keeps trailing
            // spaces off the lines.
            text += columns[k].number ? cell.rightJustified(width[k])
                                      : (last ? cell : cell.leftJustified(width[k]));
            text += last ? QStringLiteral("\n") : QStringLiteral("  ");
        }
        return text.toUtf8();
    };
    QStringList titles;
    for (const Column& c : columns) {
        titles << QString::fromUtf8(c.title);
    }
    QByteArray out = line(titles);
    for (const QStringList& row : rows) {
        out += line(row);
    }
    return out;
}

// Header and rows are matched by position alone, so a caller must give both in the same order.
// Cells go through appendCsvField; commas and line ends are added here.
QByteArray csv(const QStringList& header, const std::vector<QStringList>& rows) {
    std::string out;
    const auto line = [&](const QStringList& cells) {
        for (qsizetype k = 0; k < cells.size(); ++k) {
            if (k > 0) {
                out.push_back(',');
            }
            appendCsvField(out, cells[k]);
        }
        out.push_back('\n');
    };
    line(header);
    for (const QStringList& row : rows) {
        line(row);
    }
    return QByteArray::fromStdString(out);
}

using json::Layout;

// Needs an object open in the writer, with any earlier array in it already closed. It closes its
// own array only; the caller still has to end the object.
void skippedJson(json::Writer& w, const run::RunList& list) {
    w.key("skipped").array(Layout::Indented);
    for (const run::SkippedFile& s : list.skipped) {
        w.object(Layout::Indented)
            .key("file")
            .text(QFileInfo(s.path).fileName())
            .key("path")
            .text(s.path)
            .key("reason")
            .text(s.reason)
            .end();
    }
    w.end();
}

}  // namespace

// JSON returns early; the other formats share the rows built below. Any format other than "json"
// and "csv" gives the table.
QByteArray runsText(const run::RunList& list, const QString& format) {
    if (format == QLatin1String("json")) {
        // Keys in alphabetical order, four spaces a level, as these have always been printed.
        json::Writer w;
        // Two levels are opened here: the outer object and the runs array in it.
        w.object(Layout::Indented).key("runs").array(Layout::Indented);
        for (const run::ListedRun& r : list.runs) {
            const run::Figures& f = r.result.figures;
            w.object(Layout::Indented);
            w.key("charge_mAh").raw(jsonNumber(f.charge, 4));
            w.key("coverage").raw(jsonNumber(f.coverage, 4));
            w.key("duration_s").raw(jsonNumber(f.durationSeconds, 3));
            w.key("energy_mWh").raw(jsonNumber(f.energy, 4));
            w.key("file").text(QFileInfo(r.path).fileName());
            w.key("name").text(r.result.name);
            w.key("path").text(r.path);
            w.key("started").text(isoTime(f.startedMsecs));
            w.key("stop_reason").text(r.result.stopReason);
            w.key("voltage_min_V").raw(jsonNumber(f.voltage.min, 4));
            w.end();
        }
        // Ends the runs array but not the outer object, which must stay open for "skipped" and is
        // ended in the return below.
        w.end();
        skippedJson(w, list);
        return w.end().takeLine();
    }
    std::vector<QStringList> rows;
    for (const run::ListedRun& r : list.runs) {
        const run::Figures& f = r.result.figures;
        const bool text = format != QLatin1String("csv");
        // The cells' order must match both the CSV header and the table's columns below. The two
        // differ in form: a coverage of 0.9876 is "98.8" under a per cent title in the table and
        // "0.9876" in CSV; times and durations likewise are readable in one and plain values in
        // the other.
        rows.push_back({r.result.name, text ? startText(f.startedMsecs) : isoTime(f.startedMsecs),
                        text ? run::elapsedText(f.durationSeconds) : fixed(f.durationSeconds, 3),
                        r.result.stopReason, fixed(f.charge, 4), fixed(f.energy, 4),
                        fixed(f.voltage.min, 4),
                        text ? fixed(f.coverage * 100, 1) : fixed(f.coverage, 4),
                        QFileInfo(r.path).fileName()});
    }
    if (format == QLatin1String("csv")) {
        return csv({QStringLiteral("name"), QStringLiteral("started"), QStringLiteral("duration_s"),
                    QStringLiteral("stop_reason"), QStringLiteral("charge_mAh"),
                    QStringLiteral("energy_mWh"), QStringLiteral("voltage_min_V"),
                    QStringLiteral("coverage"), QStringLiteral("file")},
                   rows);
    }
    return table({{"name", false},
                  {"started", false},
                  {"duration", true},
                  {"stop reason", false},
                  {"charge (mAh)", true},
                  {"energy (mWh)", true},
                  {"min voltage (V)", true},
                  {"meter present (%)", true},
                  {"file", false}},
                 rows);
}

// Follows the same pattern as runsText: JSON returns early, CSV and table share rows. The fitted
// lines appear in the JSON and below the table, but not in the CSV, which holds rows of one shape.
QByteArray trendText(const Trend& trend, const run::RunList& list, const QString& format) {
    // Changes are printed to one decimal here and to two in the JSON; a change that is not finite
    // leaves its cell empty.
    const auto change = [](double percent) {
        return std::isfinite(percent) ? QString::number(percent, 'f', 1) : QString();
    };
    if (format == QLatin1String("json")) {
        json::Writer w;
        // Writes one fitted line under its key. Without a fit the key is still written, with null,
        // so a reader finds the same keys either way. The intercept and slope are passed on
        // without the rounding that jsonNumber gives the change.
        const auto fit = [&](const char* key, const std::optional<TrendLine>& line) {
            w.key(key);
            if (!line) {
                w.null();
                return;
            }
            w.object(Layout::Indented)
                .key("at_first")
                .raw(json::number(line->intercept))
                .key("change_pct")
                .raw(jsonNumber(trend.fittedChange(line), 2))
                .key("per_day")
                .raw(json::number(line->slope))
                .end();
        };
        w.object(Layout::Indented);
        fit("charge_fit", trend.chargeFit);
        fit("energy_fit", trend.energyFit);
        w.key("pattern").text(trend.pattern);
        w.key("runs").array(Layout::Indented);
        for (const TrendPoint& p : trend.points) {
            w.object(Layout::Indented);
            w.key("charge_change_pct").raw(jsonNumber(p.chargeChange, 2));
            w.key("charge_mAh").raw(jsonNumber(p.charge, 4));
            w.key("energy_change_pct").raw(jsonNumber(p.energyChange, 2));
            w.key("energy_mWh").raw(jsonNumber(p.energy, 4));
            w.key("file").text(QFileInfo(p.path).fileName());
            w.key("name").text(p.name);
            w.key("started").text(isoTime(p.startedMsecs));
            w.end();
        }
        // Closes the runs array; "skipped" then joins the fits and the pattern in the outer
        // object.
        w.end();
        skippedJson(w, list);
        return w.end().takeLine();
    }
    std::vector<QStringList> rows;
    for (const TrendPoint& p : trend.points) {
        // Both headings below depend on this order of cells.
        rows.push_back(
            {p.name,
             format == QLatin1String("csv") ? isoTime(p.startedMsecs) : startText(p.startedMsecs),
             fixed(p.charge, 4), change(p.chargeChange), fixed(p.energy, 4), change(p.energyChange),
             QFileInfo(p.path).fileName()});
    }
    if (format == QLatin1String("csv")) {
        return csv({QStringLiteral("name"), QStringLiteral("started"), QStringLiteral("charge_mAh"),
                    QStringLiteral("charge_change_pct"), QStringLiteral("energy_mWh"),
                    QStringLiteral("energy_change_pct"), QStringLiteral("file")},
                   rows);
    }
    QByteArray out = table({{"name", false},
                            {"started", false},
                            {"charge (mAh)", true},
                            {"change (%)", true},
                            {"energy (mWh)", true},
                            {"change (%)", true},
                            {"file", false}},
                           rows);
    // One sentence under the table for each fit, or no bytes at all where there is none, so the
    // results can simply be appended. The unit fills %2 twice: an intercept of 2500 and a slope of
    // -1.25 print as "2500.0000 mAh at the first run, -1.2500 mAh a day".
    const auto fitLine = [&](const std::optional<TrendLine>& line, const char* unit) {
        if (!line) {
            return QByteArray();
        }
        return QStringLiteral("fitted: %1 %2 at the first run, %3 %2 a day, %4 over the runs\n")
            .arg(QString::number(line->intercept, 'f', 4), QLatin1String(unit),
                 QString::number(line->slope, 'f', 4),
                 changeText(trend.fittedChange(line).value_or(NAN)))
            .toUtf8();
    };
    return out + fitLine(trend.chargeFit, "mAh") + fitLine(trend.energyFit, "mWh");
}

int runRunsListing(const Options& options, QTextStream& out, QTextStream& err) {
    QStringList folders = options.files;
    // With no folder given, the program's own directory is listed.
    if (folders.isEmpty()) {
        folders << QCoreApplication::applicationDirPath();
    }
    run::RunList list = run::listRuns(folders);
    // A missing folder does not stop the listing: the others are still shown, and only the exit
    // code tells of it. A skipped file is reported but leaves the code alone.
    for (const QString& missing : list.missing) {
        err << "quvo-history: no such folder: " << missing << '\n';
    }
    for (const run::SkippedFile& s : list.skipped) {
        err << "quvo-history: skipped " << s.path << ": " << s.reason << '\n';
    }
    // Only the runs are narrowed. The skipped files stay as listed, since their names could not be
    // compared, and still appear in the JSON.
    if (!options.name.isEmpty()) {
        std::erase_if(list.runs, [&](const run::ListedRun& r) {
            return !run::nameMatches(options.name, r.result.name);
        });
    }
    const int done = list.missing.isEmpty() ? kExitOk : kExitFile;
    if (options.trend.isEmpty()) {
        out << runsText(list, options.format);
        return done;
    }
    // The trend is taken from the runs the name filter left, so with both options set a run has to
    // pass both.
    const Trend trend = runTrend(list.runs, options.trend);
    // Returns before anything is written to out, so a failed trend leaves no half listing there.
    if (trend.points.empty()) {
        err << "quvo-history: no run named " << options.trend << '\n';
        return kExitFile;
    }
    if (options.png.isEmpty()) {
        out << trendText(trend, list, options.format);
        return done;
    }
    // TrendPlot is a widget, and Qt needs a QApplication to exist before one is made; the text
    // outputs create no widget.
    TrendPlot plot;
    plot.setTrend(trend);
    QString error;
    if (!writeTrendPicture(plot, options.size, options.png, &error)) {
        err << "quvo-history: cannot write " << options.png << ": " << error << '\n';
        return kExitFile;
    }
    // A picture that was written still returns the file error code when one of the folders was
    // missing.
    return done;
}

}  // namespace quvo::history
