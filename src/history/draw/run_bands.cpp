/*
 * Turns the result files of test runs into bands on the plot's time axis, and sums a stretch of
 * records into run figures. findRunBands reads the files and makes each a band with bandOf;
 * drawing, the hit test, the tool tip and the limit lines then work from those bands alone. Band
 * times are wall-clock milliseconds counted as if they were UTC, the same count the time line
 * uses, so the two compare directly. stretchFigures needs no band: it feeds the records to the
 * accumulator in time line order.
 */
#include "history/draw/run_bands.hpp"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <set>

#include "log/daily_log.hpp"
#include "run/condition.hpp"
#include "state/clock.hpp"

namespace quvo::history {

namespace {

// The readout as the file wrote it: the float the time line keeps, back at its decimals.
double asWritten(const Timeline& t, Channel c, std::size_t i) {
    // Widening a float brings its error along: 3.7 comes out as 3.7000000477. Rounding at the
    // record's own decimals gives 3.7 again, so sums are made from the written values.
    const double v = static_cast<double>(t.value(c, i));
    const int decimals = t.decimals(c, i);
    // NaN must pass through unchanged, since stretchFigures takes a voltage that is not finite as
    // the meter away.
    if (!std::isfinite(v) || decimals < 0 || decimals > 9) {
        return v;
    }
    return run::roundedAsPrinted(v, decimals);
}

// The fixed English locale keeps the point and the grouping comma on any system: 2511.2 at 4
// decimals reads 2,511.2000. An empty value becomes a dash.
QString figure(const std::optional<double>& x, int decimals) {
    return x ? QLocale(QLocale::English)
                   .toString(run::roundedAsPrinted(*x, decimals), 'f', decimals)
             : QStringLiteral("–");
}

}  // namespace

RunBand bandOf(const QString& path, run::RunResult result) {
    RunBand band;
    // Each end is converted at its own instant, so the band's length on the axis can differ from
    // the run's duration when the clocks change during the run.
    band.startMs = localTimeAt(result.figures.startedMsecs).wallMilliseconds();
    band.endMs = localTimeAt(result.figures.endedMsecs).wallMilliseconds();
    band.label = result.name.isEmpty() ? result.stopReason : result.name;
    band.path = path;
    // Moved last, because the label and both times above are still read from it.
    band.result = std::move(result);
    return band;
}

QStringList dayFilesOf(const RunBand& band) {
    const QDir folder = QFileInfo(band.path).absoluteDir();
    QStringList files;
    // Each local date the run touched (the wall clock's days are the day's files' days).
    const QDate first = QDateTime::fromMSecsSinceEpoch(band.startMs, QTimeZone::utc()).date();
    // Read as UTC because the milliseconds already hold local wall time; a local zone here would
    // shift them a second time.
    const QDate last = QDateTime::fromMSecsSinceEpoch(band.endMs, QTimeZone::utc()).date();
    for (QDate d = first; d.isValid() && d <= last && files.size() < 400; d = d.addDays(1)) {
        const QString path =
            folder.filePath(dailylog::fileName(LocalTime{d.year(), d.month(), d.day(), 0, 0, 0}));
        // Days without a file are left out, so the list can be shorter than the run's days, or
        // empty. A run from 23:50 to 00:10 looks for two files.
        if (QFileInfo::exists(path)) {
            files << path;
        }
    }
    return files;
}

std::vector<RunBand> findRunBands(const QStringList& dayFiles) {
    // A set, so that several day files of one folder do not list that folder's runs more than
    // once.
    std::set<QString> folders;
    for (const QString& path : dayFiles) {
        folders.insert(QFileInfo(path).absolutePath());
    }
    std::vector<RunBand> bands;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("QUVO-run-*.json")},
                                                                QDir::Files, QDir::Name)) {
            // The wildcard above is only a first sieve; the name check decides. A file that then
            // cannot be read as a result is skipped without a message.
            if (!run::isResultFileName(file.fileName())) {
                continue;
            }
            std::optional<run::RunResult> result = run::readResult(file.filePath());
            if (result) {
                bands.push_back(bandOf(file.filePath(), std::move(*result)));
            }
        }
    }
    // The folders were visited in path order, so only this sort puts runs of different folders in
    // order of time.
    std::sort(bands.begin(), bands.end(),
              [](const RunBand& a, const RunBand& b) { return a.startMs < b.startMs; });
    return bands;
}

void drawRunBands(QPainter& painter, const std::vector<RunBand>& bands, const GapGeometry& g,
                  const QColor& fill, const QColor& text) {
    painter.save();
    const QFontMetricsF metrics(painter.font());
    for (const RunBand& band : bands) {
        const double x0 = std::max(g.x(static_cast<double>(band.startMs)), g.area.left());
        const double x1 = std::min(g.x(static_cast<double>(band.endMs)), g.area.right());
        // Only the inner ends were clamped: a band wholly to the left keeps its x1 below the left
        // edge, one wholly to the right its x0 beyond the right edge.
        if (x1 < g.area.left() || x0 > g.area.right()) {
            continue;
        }
        // At least 2 pixels wide, so that a run of seconds still shows in a view of weeks.
        const QRectF strip(x0, g.area.top(), std::max(x1 - x0, 2.0), kRunStripHeight);
        QColor shade = fill;
        shade.setAlpha(110);
        painter.fillRect(strip, shade);
        painter.setPen(fill.darker(130));
        painter.drawRect(strip);
        painter.setPen(text);
        const QString label = metrics.elidedText(band.label, Qt::ElideRight, strip.width() - 6);
        painter.drawText(strip.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
    painter.restore();
}

bool runStripSpans(const std::vector<RunBand>& bands, const GapGeometry& g, double x0, double x1) {
    return std::any_of(bands.begin(), bands.end(), [&](const RunBand& band) {
        // The same clamping as in drawRunBands, so the answer agrees with the strips on the plot;
        // the last two tests below drop bands out of view.
        const double from = std::max(g.x(static_cast<double>(band.startMs)), g.area.left());
        const double to = std::min(g.x(static_cast<double>(band.endMs)), g.area.right());
        return to >= x0 && from <= x1 && to >= g.area.left() && from <= g.area.right();
    });
}

// Returns a pointer into `bands`, valid only while that vector is unchanged. Where bands overlap,
// the first in the vector is taken.
const RunBand* runBandAt(const std::vector<RunBand>& bands, const GapGeometry& g, QPointF at) {
    if (at.y() < g.area.top() || at.y() > g.area.top() + kRunStripHeight) {
        return nullptr;
    }
    const double ms = g.time(at.x());
    for (const RunBand& band : bands) {
        if (ms >= static_cast<double>(band.startMs) && ms <= static_cast<double>(band.endMs)) {
            return &band;
        }
    }
    return nullptr;
}

QString runBandText(const RunBand& band) {
    const run::Figures& f = band.result.figures;
    // All the texts go into one arg call, which replaces in a single pass: a run whose name holds
    // "%2" is shown as it is.
    return QStringLiteral("%1\nstopped: %2\n%3 mAh, %4 mWh, meter present %5 %\n%6")
        .arg(band.result.name.isEmpty() ? QStringLiteral("test run") : band.result.name,
             band.result.stopReason, figure(f.charge, 4), figure(f.energy, 4),
             figure(f.coverage * 100, 1), QDir::toNativeSeparators(band.path));
}

namespace {

// Gives the pane on which a condition's limit can be drawn; runThresholds leaves out a condition
// that has none.
std::optional<Channel> paneOf(run::Quantity q) {
    switch (q) {
        case run::Quantity::Voltage:
            return Channel::Voltage;
        case run::Quantity::Current:
            return Channel::Current;
        case run::Quantity::Power:
            return Channel::Power;
        case run::Quantity::Temperature:
            return Channel::Temperature;
        default:
            // The run's energy, charge and duration start at zero with the run: no counter's
            // pane shows them.
            return std::nullopt;
    }
}

}  // namespace

std::vector<Threshold> runThresholds(const std::vector<RunBand>& bands) {
    std::vector<Threshold> lines;
    for (const RunBand& band : bands) {
        // Conditions are kept as text in the result, so they are parsed again here. A text that
        // does not parse gives no line and does not stop the others.
        const auto add = [&](const QStringList& texts, bool warning) {
            for (const QString& text : texts) {
                const run::ParsedCondition parsed = run::parseCondition(text);
                if (!parsed.condition) {
                    continue;
                }
                if (const std::optional<Channel> pane = paneOf(parsed.condition->quantity)) {
                    lines.push_back({*pane, parsed.condition->value,
                                     (warning ? QStringLiteral("warn ") : QStringLiteral("stop ")) +
                                         parsed.condition->text,
                                     warning, band.startMs, band.endMs});
                }
            }
        };
        add(band.result.conditions, false);
        add(band.result.warnIf, true);
    }
    return lines;
}

run::Figures stretchFigures(const Timeline& t, double t0, double t1) {
    const auto [first, last] = recordsOfSeconds(t, t0, t1);
    if (first >= last) {
        return {};
    }
    const auto sample = [&](std::size_t i) {
        run::Sample s;
        s.msecs = t.ms(i);
        // The records hold one clock only, so the wall time also serves as the steady time.
        s.steadyMs = s.msecs;
        s.volts = asWritten(t, Channel::Voltage, i);
        s.present = std::isfinite(s.volts);
        s.milliamps = asWritten(t, Channel::Current, i);
        s.celsius = asWritten(t, Channel::Temperature, i);
        s.energy = asWritten(t, Channel::Energy, i);
        s.charge = asWritten(t, Channel::Charge, i);
        return s;
    };
    run::RunFigures figures(sample(first));
    for (std::size_t i = first; i < last; ++i) {
        figures.add(sample(i));
    }
    // `last` is one past the end, so the figures close at the time of the record before it.
    return figures.figures(t.ms(last - 1));
}

QString runFiguresText(const run::Figures& f) {
    // The first call's nine values take %1 to %9; the second call's three fill the lowest numbers
    // left, %10 to %12.
    return QStringLiteral(
               "run: %1 mAh, %2 mWh, voltage %3 … %4 V (mean %5), current %6 … %7 mA (mean %8), "
               "power %9 … %10 mW (mean %11), meter present %12 %")
        .arg(figure(f.charge, 4), figure(f.energy, 4), figure(f.voltage.min, 4),
             figure(f.voltage.max, 4), figure(f.voltage.mean, 4), figure(f.current.min, 4),
             figure(f.current.max, 4), figure(f.current.mean, 4), figure(f.power.min, 4))
        .arg(figure(f.power.max, 4), figure(f.power.mean, 4), figure(f.coverage * 100, 1));
}

}  // namespace quvo::history
