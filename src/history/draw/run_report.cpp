/*
 * Writes one test run as an A4 PDF page: its conditions and figures, voltage and current against
 * time, and voltage against charge. writeRunReport reads the result file, then the day files, and
 * draws downwards, each block starting where the one above ended. Most figures are printed with
 * the digits of the result file, which PrintedResult finds in its bytes; the curves come from the
 * records. Without records the page is still made, and `notes` says why it has no curves. The PDF
 * goes through a save file, so a return before the final commit leaves an existing file at the
 * target path as it was.
 */
#include "history/draw/run_report.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "history/data/axis_ticks.hpp"
#include "history/data/notes.hpp"
#include "history/data/recording.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/history_plot.hpp"
#include "history/draw/overlay.hpp"
#include "history/draw/pane_layout.hpp"
#include "history/draw/run_bands.hpp"
#include "log/daily_log.hpp"
#include "log/event_log.hpp"
#include "state/clock.hpp"

#ifndef QUVO_VERSION
// Has to be a string literal, as it is joined to the literal "quvo-history " where the report
// names its maker.
#define QUVO_VERSION "0"
#endif

namespace quvo::history {

namespace {

const QString kNone = QStringLiteral("\u2013");

// A JSON number as text: what follows "key": in the file.
const QString kNumber = QStringLiteral(R"((-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?))");

// The first text of `pattern`'s number whose value is `value`: a match inside a string (a name
// that holds "charge_mAh": 1) has another value, or is the same number anyway.
QString matching(const QByteArray& bytes, const QRegularExpression& pattern, double value) {
    // Comparing as numbers but returning text keeps the written form: for the value 2511.2 the
    // text "2511.2000" matches and is returned with its zeros. Both sides are parsed from the same
    // digits, so exact equality is enough. An empty string means that nothing matched.
    const QString text = QString::fromUtf8(bytes);
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QString number = it.next().captured(1);
        if (number.toDouble() == value) {
            return number;
        }
    }
    return {};
}

}  // namespace

// Reads the file twice: once through the result reader, which decides whether it is valid, and
// once as raw bytes, because parsed numbers no longer know how many decimals were written. `error`
// must point to a string; it is set only on failure.
std::optional<PrintedResult> PrintedResult::read(const QString& path, QString* error) {
    run::ResultRead read = run::readResultFile(path);
    if (!read.result) {
        *error = read.error.isEmpty() ? QStringLiteral("no result file") : read.error;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    PrintedResult r;
    // The result reader took it already, within its size limit.
    r.bytes_ = file.read(16 * 1024 * 1024);
    r.json_ = QJsonDocument::fromJson(r.bytes_).object();
    r.result_ = std::move(*read.result);
    return r;
}

// The parsed JSON says which value is meant, and the search in the bytes finds how it was written.
// An empty `member` asks for a number at the top level, otherwise for one inside the object `key`.
QString PrintedResult::number(const QString& key, const QString& member) const {
    const QJsonValue v =
        member.isEmpty() ? json_.value(key) : json_.value(key).toObject().value(member);
    // A missing key, a null and a text all end here and print as a dash.
    if (!v.isDouble()) {
        return kNone;
    }
    const QString k = QRegularExpression::escape(key);
    // The part [^{}]*? lets the search run only inside the braces that open after the key, so
    // "min" of voltage_V cannot be taken from current_mA, which has a "min" of its own.
    const QRegularExpression pattern(
        member.isEmpty() ? QStringLiteral("\"%1\"\\s*:\\s*%2").arg(k, kNumber)
                         : QStringLiteral("\"%1\"\\s*:\\s*\\{[^{}]*?\"%2\"\\s*:\\s*%3")
                               .arg(k, QRegularExpression::escape(member), kNumber));
    const QString text = matching(bytes_, pattern, v.toDouble());
    // A file written by other hands in a way this does not find: its value, unrounded.
    return text.isEmpty() ? QString::number(v.toDouble(), 'g', 17) : text;
}

// One text per entry of "gaps", in the same order; the report pairs the two lists by index.
QStringList PrintedResult::gapLengths() const {
    const QJsonArray gaps = json_.value(QLatin1String("gaps")).toArray();
    QStringList texts;
    const QRegularExpression pattern(QStringLiteral("\"length_s\"\\s*:\\s*%1").arg(kNumber));
    QStringList found;
    for (auto it = pattern.globalMatch(QString::fromUtf8(bytes_)); it.hasNext();) {
        found << it.next().captured(1);
    }
    // The k-th length found in the bytes should belong to the k-th gap. If another "length_s" in
    // the file shifts the order, or fewer are found, the values differ or the text is empty, and
    // the parsed value is printed with 17 digits instead.
    for (qsizetype k = 0; k < gaps.size(); ++k) {
        const double value = gaps[k].toObject().value(QLatin1String("length_s")).toDouble();
        const QString text = found.value(k);
        texts << (text.toDouble() == value && !text.isEmpty() ? text
                                                              : QString::number(value, 'g', 17));
    }
    return texts;
}

namespace {

// The page at 96 dots an inch: the plot's sizes, line widths and fonts as on a screen.
constexpr int kDpi = 96;

// The four fonts of the page, all from one sans-serif family, so a change of family is made in one
// place.
struct Fonts {
    QFont body;
    QFont small;
    QFont heading;
    QFont title;
};

Fonts reportFonts() {
    QFont sans(QStringLiteral("sans-serif"));
    sans.setStyleHint(QFont::SansSerif);
    Fonts f{sans, sans, sans, sans};
    // Point sizes, turned into pixels by the page's resolution: at 96 dots an inch 9 points are 12
    // pixels and 7.5 points are 10.
    f.body.setPointSizeF(9);
    f.small.setPointSizeF(7.5);
    f.heading.setPointSizeF(10.5);
    f.heading.setBold(true);
    f.title.setPointSizeF(17);
    f.title.setBold(true);
    return f;
}

// Lines of text down the page, label and value in two columns.
class Column {
  public:
    // `y` is the top of the next line, not its baseline; the drawing methods add the font's ascent
    // themselves. The painter is kept by reference and has to outlive the column.
    Column(QPainter& p, double left, double width, double y)
        : p_(p), left_(left), width_(width), y_(y) {}
    double y() const { return y_; }
    void skip(double dy) { y_ += dy; }
    void heading(const QFont& font, const QString& text) {
        p_.setFont(font);
        const QFontMetricsF m(font);
        y_ += 4;
        p_.drawText(QPointF(left_, y_ + m.ascent()), text);
        y_ += m.height() + 2;
    }
    // Leaves the pen black and the font set to `font`, which drawing after it may rely on or has
    // to change.
    void row(const QFont& font, const QString& label, const QString& value,
             double labelWidth = 110) {
        p_.setFont(font);
        const QFontMetricsF m(font);
        p_.setPen(QColor(0x55, 0x55, 0x55));
        p_.drawText(QPointF(left_, y_ + m.ascent()), label);
        p_.setPen(Qt::black);
        // The box is far higher than a value needs, so that long text wraps instead of being cut;
        // the height really used, measured below, moves the column on.
        const QRectF box(left_ + labelWidth, y_, width_ - labelWidth, 1000);
        const QRectF used =
            p_.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, value);
        p_.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, value);
        // The larger of the two, because an empty value measures no height and its row must still
        // take up a line.
        y_ += std::max(m.height(), used.height()) + 1;
    }

  private:
    QPainter& p_;
    double left_;
    double width_;
    double y_;
};

// Voltage against the charge taken out since the run's start, with its axes.
void drawAgainstCharge(QPainter& p, const QRectF& box, const std::vector<OverlaySeries>& series,
                       const Fonts& fonts) {
    p.save();
    p.setFont(fonts.small);
    const QFontMetricsF m(fonts.small);
    // Room for the axes: 58 pixels on the left for the voltage labels, and a little over two lines
    // below for the charge labels and, under them, the axis name.
    const QRectF area = box.adjusted(58, 6, -10, -2.2 * m.height() - 6);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(area);
    // The frame is drawn already, so an empty chart shows as a box with a sentence in it. The
    // painter's state has to be restored on this way out too.
    if (series.empty() || series.front().points.empty()) {
        p.setPen(Qt::black);
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No records of the run to draw"));
        p.restore();
        return;
    }
    // Only the first curve is drawn; the report asks for a single stretch.
    const OverlaySeries& s = series.front();
    double lo = s.y.empty() ? 0.0 : static_cast<double>(s.y.min);
    double hi = s.y.empty() ? 1.0 : static_cast<double>(s.y.max);
    // A flat curve would make Y divide by zero. At a steady 3.7 V the range becomes 3.2 to 4.2,
    // and with the margin below 3.15 to 4.25.
    if (!(hi > lo)) {
        lo -= 0.5;
        hi += 0.5;
    }
    const double margin = (hi - lo) * 0.05;
    lo -= margin;
    hi += margin;
    // A run that moved no charge ends at x = 0; an axis of length 1 keeps X from dividing by zero.
    const double xEnd = s.xEnd > 0 ? s.xEnd : 1;
    const auto X = [&](double x) { return area.left() + x / xEnd * area.width(); };
    // Pixels count downwards, so the value is measured up from the bottom edge.
    const auto Y = [&](double y) { return area.bottom() - (y - lo) / (hi - lo) * area.height(); };
    const QColor grid(0xe4, 0xe4, 0xe4);
    for (const Tick& t : paneValueTicks(lo, hi, area.height(), m.height())) {
        p.setPen(grid);
        p.drawLine(QPointF(area.left(), Y(t.at)), QPointF(area.right(), Y(t.at)));
        p.setPen(Qt::black);
        p.drawText(
            QPointF(area.left() - 6 - m.horizontalAdvance(t.label), Y(t.at) + m.ascent() / 2 - 1),
            t.label);
    }
    // About one label every 70 pixels, so that they do not run together: an area 620 pixels wide
    // asks for 8.
    for (const Tick& t : valueTicks(0, xEnd, std::max(2, static_cast<int>(area.width() / 70)))) {
        p.setPen(grid);
        p.drawLine(QPointF(X(t.at), area.top()), QPointF(X(t.at), area.bottom()));
        p.setPen(Qt::black);
        p.drawText(
            QPointF(X(t.at) - m.horizontalAdvance(t.label) / 2, area.bottom() + 4 + m.ascent()),
            t.label);
    }
    p.drawText(QPointF(area.right() - m.horizontalAdvance(acrossName(Across::Charge)),
                       area.bottom() + 6 + m.height() + m.ascent()),
               acrossName(Across::Charge));
    const QColor colour = QColor::fromRgb(info(Channel::Voltage).colour);
    p.setPen(colour);
    const QString title = channelName(Channel::Voltage) + QStringLiteral(" (") +
                          channelUnit(Channel::Voltage) + QStringLiteral(")");
    p.drawText(area.topLeft() + QPointF(6, 4 + m.ascent()), title);
    // Set only now, because the labels drawn before lie outside the area and would be clipped
    // away. The restore at the end lifts it again.
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(colour, 1.4));
    // Through each step's minimum and maximum, the nearer one first: a dip of one record shows,
    // and a voltage that falls while the charge counter holds its value draws a step, not a saw.
    QPainterPath path;
    bool first = true;
    double last = 0;
    for (const OverlayPoint& point : s.points) {
        // A step without a value breaks the curve: the next point starts a new piece instead of
        // being joined across the hole.
        if (std::isnan(point.min)) {
            first = true;
            continue;
        }
        const double x = X(point.x);
        double a = Y(point.min);
        double b = Y(point.max);
        // With the curve at pixel 100 and the step's ends at a = 140 and b = 105, b is nearer, so
        // they swap: the line goes to 105 first and then on to 140, where the next step takes
        // over.
        if (!first && std::abs(last - b) < std::abs(last - a)) {
            std::swap(a, b);
        }
        if (first) {
            path.moveTo(x, a);
            first = false;
        } else {
            path.lineTo(x, a);
        }
        path.lineTo(x, b);
        last = b;
    }
    p.drawPath(path);
    p.restore();
}

}  // namespace

// `error` and `notes` are written without a test for null, so both must point to something.
// `error` is set when the function returns false; `notes` gathers what the reader should know even
// when the report succeeds.
bool writeRunReport(const QString& resultPath, const QStringList& dayFiles, const QString& pdfPath,
                    QString* error, QStringList* notes) {
    QString readError;
    const std::optional<PrintedResult> printed = PrintedResult::read(resultPath, &readError);
    if (!printed) {
        *error = QStringLiteral("%1 is no result file: %2").arg(resultPath, readError);
        return false;
    }
    const run::RunResult& result = printed->result();
    // An absolute path, as it is printed at the head of the page, where a relative one would say
    // little.
    const RunBand band = bandOf(QFileInfo(resultPath).absoluteFilePath(), result);

    Recording recording;
    NoteBook noteBook;
    // Without day files both stay empty, and the code below works with an empty time line.
    if (!dayFiles.isEmpty()) {
        recording.open(dayFiles);
        // Takes the paths the recording holds rather than `dayFiles`, so that notes and records
        // come from the same list.
        noteBook.open(recording.paths());
    }
    for (const QString& e : recording.errors()) {
        *notes << QStringLiteral("cannot read %1").arg(e);
    }
    for (const EventIndex::TooLong& skipped : recording.eventsTooLong()) {
        *notes << tooLongText(skipped.path, skipped.count, skipped.firstLine,
                              dailylog::kMaxEventLine);
    }
    for (const NotesTooLong& skipped : noteBook.tooLong()) {
        *notes << tooLongText(skipped.path, skipped.count, skipped.firstLine, kMaxNoteLine);
    }
    const Timeline& t = recording.timeline();
    // An empty time line is not searched; the pair 0, 0 then counts as no records in the test
    // below.
    const auto [first, last] = t.empty() ? std::pair<std::size_t, std::size_t>{0, 0}
                                         : recordsOfSeconds(t, static_cast<double>(band.startMs),
                                                            static_cast<double>(band.endMs));
    // Not an error: the figures come from the result file and can be printed without records. The
    // two texts tell a missing day file from day files that hold nothing of this run.
    if (first >= last) {
        *notes << (dayFiles.isEmpty()
                       ? QStringLiteral(
                             "no day's file of the run beside %1: the report has no curves")
                             .arg(QFileInfo(resultPath).fileName())
                       : QStringLiteral("no record of the run in %1: the report has no curves")
                             .arg(dayFiles.join(QStringLiteral(", "))));
    }

    // Writes to a temporary file that takes the target's name only on commit. If it is destroyed
    // without one, as on the returns below, the temporary file is discarded.
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    {
        // The writer and its painter live in a block of their own, so both are finished with the
        // file before it is committed.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(14, 12, 14, 12), QPageLayout::Millimeter);
        // Size, margins and resolution are set before the painter begins, because the page
        // rectangle and the sizes of all that is drawn follow from them.
        pdf.setResolution(kDpi);
        pdf.setTitle(result.name.isEmpty() ? QStringLiteral("Test run") : result.name);
        pdf.setCreator(QStringLiteral("quvo-history " QUVO_VERSION));
        QPainter p;
        if (!p.begin(&pdf)) {
            *error = QStringLiteral("cannot draw the PDF");
            return false;
        }
        // The painter's origin is the corner inside the margins, so the rectangle starts at 0, 0
        // and only its size is taken from the layout.
        const QRectF page(QPointF(0, 0), pdf.pageLayout().paintRectPixels(kDpi).size());
        const Fonts fonts = reportFonts();

        // The head: the run's name, what made it and from which file.
        Column head(p, page.left(), page.width(), page.top());
        p.setFont(fonts.title);
        const QFontMetricsF tm(fonts.title);
        p.drawText(QPointF(page.left(), tm.ascent()),
                   result.name.isEmpty() ? QStringLiteral("Test run") : result.name);
        // The title was drawn straight on the page, so the column has to be moved past it by hand.
        head.skip(tm.height() + 2);
        head.row(fonts.small, QStringLiteral("Result file"), QDir::toNativeSeparators(band.path),
                 70);
        head.skip(4);
        p.setPen(QColor(0xb0, 0xb0, 0xb0));
        p.drawLine(QPointF(page.left(), head.y()), QPointF(page.right(), head.y()));
        p.setPen(Qt::black);
        head.skip(4);

        // Left: the run; right: its figures.
        const double half = page.width() / 2 - 8;
        // Both columns start here and grow on their own. On a page 688 wide each is 336 wide with
        // 16 between them: 336 + 16 + 336 = 688.
        const double top = head.y();
        Column run(p, page.left(), half, top);
        run.heading(fonts.heading, QStringLiteral("The run"));
        run.row(fonts.body, QStringLiteral("Conditions"),
                result.conditions.isEmpty() ? QStringLiteral("none")
                                            : result.conditions.join(QStringLiteral(", ")));
        if (!result.warnIf.isEmpty()) {
            run.row(fonts.body, QStringLiteral("Warn when"),
                    result.warnIf.join(QStringLiteral(", ")));
        }
        run.row(fonts.body, QStringLiteral("Stop reason"),
                result.stopReason.isEmpty() ? kNone : result.stopReason);
        // Start and end are printed as the result file words them, not worked out again from the
        // band's wall-clock times.
        run.row(fonts.body, QStringLiteral("Start"),
                printed->json().value(QLatin1String("started")).toString());
        run.row(fonts.body, QStringLiteral("End"),
                printed->json().value(QLatin1String("ended")).toString());
        // The duration stands twice: in readable form, and in seconds with the digits of the file.
        run.row(fonts.body, QStringLiteral("Duration"),
                QStringLiteral("%1 (%2 s)")
                    .arg(run::elapsedText(result.figures.durationSeconds),
                         printed->number(QStringLiteral("duration_s"))));
        run.row(fonts.body, QStringLiteral("Records"), printed->number(QStringLiteral("records")));
        // The fraction as written, and the same as a percentage: 0.987 gives "meter present 98.7
        // %".
        run.row(fonts.body, QStringLiteral("Coverage"),
                QStringLiteral("%1 (meter present %2 % of the run)")
                    .arg(printed->number(QStringLiteral("coverage")),
                         QString::number(result.figures.coverage * 100, 'f', 1)));
        const QJsonArray gaps = printed->json().value(QLatin1String("gaps")).toArray();
        const QStringList lengths = printed->gapLengths();
        if (gaps.isEmpty()) {
            run.row(fonts.body, QStringLiteral("Gaps"), QStringLiteral("none"));
        }
        // Only the first gap carries the label, so the rows after it read as its continuation; the
        // warnings below are set out the same way.
        for (qsizetype k = 0; k < gaps.size(); ++k) {
            const QJsonObject gap = gaps[k].toObject();
            run.row(fonts.body, k == 0 ? QStringLiteral("Gaps") : QString(),
                    QStringLiteral("%1, %2 s: %3")
                        .arg(gap.value(QLatin1String("start")).toString(), lengths.value(k),
                             gap.value(QLatin1String("reason")).toString()));
        }

        // The warnings given, each as the result file says it: when, which, and the reading.
        const QJsonArray warnings = printed->json().value(QLatin1String("warnings")).toArray();
        for (qsizetype k = 0; k < warnings.size(); ++k) {
            const QJsonObject w = warnings[k].toObject();
            run.row(fonts.body, k == 0 ? QStringLiteral("Warnings") : QString(),
                    QStringLiteral("%1, %2: %3 %4")
                        .arg(w.value(QLatin1String("time")).toString(),
                             w.value(QLatin1String("condition")).toString(),
                             QString::number(w.value(QLatin1String("reading")).toDouble(), 'f', 4),
                             w.value(QLatin1String("unit")).toString()));
        }

        // The figures as a table: a readout a row, its minimum, maximum and mean in columns.
        Column figures(p, page.left() + half + 16, half, top);
        figures.heading(fonts.heading, QStringLiteral("Figures"));
        figures.row(fonts.body, QStringLiteral("Charge"),
                    printed->number(QStringLiteral("charge_mAh")) + QStringLiteral(" mAh"), 100);
        figures.row(fonts.body, QStringLiteral("Energy"),
                    printed->number(QStringLiteral("energy_mWh")) + QStringLiteral(" mWh"), 100);
        figures.skip(3);
        const QFontMetricsF bm(fonts.body);
        // What the 100 pixels for the label leave, shared by three values: with half = 336 each
        // column is about 79 pixels wide.
        const double columnWidth = (half - 100) / 3;
        // Draws one row of the table and moves the `figures` column on by its height, so the calls
        // have to come in the order of the rows.
        const auto cells = [&](const QString& label, const QStringList& values, bool grey) {
            p.setFont(fonts.body);
            p.setPen(QColor(0x55, 0x55, 0x55));
            const double baseline = figures.y() + bm.ascent();
            p.drawText(QPointF(page.left() + half + 16, baseline), label);
            p.setPen(grey ? QColor(0x55, 0x55, 0x55) : QColor(Qt::black));
            for (qsizetype k = 0; k < values.size(); ++k) {
                // Right-aligned, so that the decimals stand under each other.
                const double right = page.left() + half + 16 + 100 + (k + 1) * columnWidth - 8;
                p.drawText(QPointF(right - bm.horizontalAdvance(values[k]), baseline), values[k]);
            }
            figures.skip(bm.height() + 1);
        };
        cells(QString(), {QStringLiteral("min"), QStringLiteral("max"), QStringLiteral("mean")},
              true);
        const auto spread = [&](const QString& label, const QString& key) {
            QStringList values;
            for (const char* member : {"min", "max", "mean"}) {
                const QString m = QString::fromLatin1(member);
                // A figure the file leaves out gives a blank cell, while one that is present but
                // no number, such as null, gives a dash from number().
                values << (printed->json().value(key).toObject().contains(m)
                               ? printed->number(key, m)
                               : QString());
            }
            cells(label, values, false);
        };
        spread(QStringLiteral("Voltage (V)"), QStringLiteral("voltage_V"));
        spread(QStringLiteral("Current (mA)"), QStringLiteral("current_mA"));
        spread(QStringLiteral("Power (mW)"), QStringLiteral("power_mW"));
        spread(QStringLiteral("Temperature (\u00b0C)"), QStringLiteral("temperature_C"));

        // Voltage and current against time, as the viewer draws them.
        double y = std::max(run.y(), figures.y()) + 10;
        p.setFont(fonts.heading);
        p.drawText(QPointF(page.left(), y + QFontMetricsF(fonts.heading).ascent()),
                   QStringLiteral("Voltage and current"));
        y += QFontMetricsF(fonts.heading).height() + 2;
        // The height is fixed, so the chart against charge below takes up what the text above
        // leaves or needs.
        const QSize plotSize(static_cast<int>(page.width()), 330);
        HistoryPlot plot;
        plot.setFont(fonts.small);
        plot.resize(plotSize);
        // The run's band, and with it its stop thresholds, as the viewer shows them.
        const std::vector<RunBand> bands{band};
        // The plot is handed addresses, so the time line, the gaps, the bands and the notes must
        // stay in place and unchanged until render is done.
        plot.setTimeline(&t);
        plot.setGaps(&recording.gaps());
        plot.setRunBands(&bands);
        plot.setNotes(&noteBook.notes());
        // Each channel is set one way or the other, so the result does not depend on what a new
        // plot shows by itself.
        for (const ChannelInfo& c : kChannels) {
            plot.setShown(c.channel,
                          c.channel == Channel::Voltage || c.channel == Channel::Current);
        }
        // The run's stretch, the whole of its last second.
        plot.showStretch(static_cast<double>(band.startMs), static_cast<double>(band.endMs) + 1000);
        // The plot draws from its own 0, 0; the shift puts it under its heading and is undone
        // afterwards, as the rest of the page counts from the page's corner.
        p.save();
        p.translate(page.left(), y);
        p.setFont(fonts.small);
        plot.render(p, plotSize);
        p.restore();
        y += plotSize.height() + 10;

        // Voltage against charge: the cell's discharge curve.
        p.setFont(fonts.heading);
        p.drawText(QPointF(page.left(), y + QFontMetricsF(fonts.heading).ascent()),
                   QStringLiteral("Voltage against charge"));
        y += QFontMetricsF(fonts.heading).height() + 2;
        // One stretch gives at most one curve. Its charge counts from the run's first record, so
        // the axis starts at zero whatever the counter stood at.
        const std::vector<OverlaySeries> curve =
            t.empty() ? std::vector<OverlaySeries>{}
                      : overlayStretches(t, {{band.label, band.startMs, band.endMs}},
                                         Channel::Voltage, Across::Charge);
        // Three lines of small text and some space are kept at the foot of the page; the chart
        // gets what lies between, but is not asked to be lower than 120 pixels.
        const double footer = 3 * QFontMetricsF(fonts.small).height() + 8;
        drawAgainstCharge(
            p, QRectF(page.left(), y, page.width(), std::max(120.0, page.bottom() - footer - y)),
            curve, fonts);

        // The files it came from and what wrote the report.
        Column foot(p, page.left(), page.width(), page.bottom() - footer + 4);
        QStringList sources;
        // Names each day's file and, where they exist beside it, its event and note files, so a
        // reader can find what the curves were drawn from.
        for (const QString& day : recording.paths()) {
            sources << QFileInfo(day).fileName();
            for (const QString& side : {dailylog::eventsNameFor(day), notesPathFor(day)}) {
                if (QFileInfo::exists(side)) {
                    sources << QFileInfo(side).fileName();
                }
            }
        }
        foot.row(fonts.small, QStringLiteral("Records from"),
                 sources.isEmpty() ? QStringLiteral("no day's file found")
                                   : sources.join(QStringLiteral(", ")),
                 70);
        foot.row(fonts.small, QStringLiteral("Made by"),
                 QStringLiteral("quvo-history " QUVO_VERSION), 70);
        // Ends the document, so that the whole PDF has been written to the save file before the
        // commit.
        p.end();
    }
    // The last step that can fail: only after it does the report stand under its own name.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace quvo::history
