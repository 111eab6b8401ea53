/*
 * Turns a stretch of records into a CSV file and a drawing into a PNG or SVG file. The CSV writer
 * first looks through the stretch to settle which columns it needs, then builds the rows in one
 * string that it empties into the file about once per megabyte. The plot's picture goes through
 * the general writer: it wraps the plot's render call, with or without a title line, in a callback
 * that the writer hands a painter. Failures come back as false with a text in `error`, which is
 * written without a null check.
 */
#include "history/draw/history_export.hpp"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QSaveFile>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "history/data/axis_ticks.hpp"
#include "history/draw/channels.hpp"
#include "history/draw/history_plot.hpp"
#include "state/time_text.hpp"

#if QUVO_HISTORY_SVG
#include <QSvgGenerator>
#endif

namespace quvo::history {

// For example `5 V, "low"` becomes `"5 V, ""low"""`. Testing single bytes is enough, since no byte
// of a multi-byte UTF-8 character equals a comma, a quote or a line end.
void appendCsvField(std::string& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool quoted =
        utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r');
    if (!quoted) {
        out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        return;
    }
    out.push_back('"');
    for (const char c : utf8) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

namespace {

// The notes of records [first, last), each on the record nearest its time.
std::map<std::size_t, QString> notesByRecord(const Timeline& timeline, std::size_t first,
                                             std::size_t last, const std::vector<Note>& notes) {
    std::map<std::size_t, QString> result;
    if (timeline.empty()) {
        return result;
    }
    for (const Note& note : notes) {
        // A note is dropped when its nearest record lies outside the stretch, even if another
        // record inside it is close.
        const std::size_t i = timeline.nearest(static_cast<double>(note.ms));
        if (i < first || i >= last) {
            continue;
        }
        // The first access creates an empty text, so the separator appears from the second note
        // on: "a", then "a; b".
        QString& text = result[i];
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + note.text;
    }
    return result;
}

}  // namespace

bool writeCsv(const Timeline& timeline, std::size_t first, std::size_t last, const QString& path,
              QString* error, const MeterGaps* gaps, const std::vector<Note>* notes) {
    const bool meterColumn = gaps != nullptr && !gaps->empty();
    const bool noteColumn = notes != nullptr && !notes->empty();
    // Cut before the notes are placed and the loops below run, since they index records up to
    // `last`.
    last = std::min(last, timeline.size());
    const std::map<std::size_t, QString> noted = noteColumn
                                                     ? notesByRecord(timeline, first, last, *notes)
                                                     : std::map<std::size_t, QString>{};
    // One record off the whole second is enough to give every row milliseconds, so the column
    // keeps a single form.
    bool withMs = false;
    for (std::size_t i = first; i < last && !withMs; ++i) {
        withMs = timeline.ms(i) % 1000 != 0;
    }
    // A day with a times file: each record's instant and the meter's presence at it.
    bool timedColumns = false;
    for (std::size_t i = first; i < last && !timedColumns; ++i) {
        timedColumns = timeline.timed(i);
    }
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failed export
    // leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    std::string out = "time";
    for (const ChannelInfo& c : kChannels) {
        out.push_back(',');
        out.append(c.csvName);
    }
    // The optional columns come in the order meter, note, times; the row loop below has to append
    // them in the same order.
    if (meterColumn) {
        out.append(",meter");
    }
    if (noteColumn) {
        out.append(",note");
    }
    if (timedColumns) {
        out.append(",utc_ms,meter_at_ms");
    }
    out.push_back('\n');
    constexpr std::size_t kChunk = 1 << 20;
    // The spare 4096 bytes take the row that crosses the limit, so the string rarely has to grow.
    out.reserve(kChunk + 4096);
    // Each value with the decimals the day's file gave it.
    std::vector<DecimalRuns::Cursor> digits;
    // One cursor per channel in the order of kChannels, so that digits[k] belongs to kChannels[k].
    // The row loop asks them for rising record numbers.
    for (const ChannelInfo& c : kChannels) {
        digits.emplace_back(timeline.decimalRuns(c.channel), first);
    }
    for (std::size_t i = first; i < last; ++i) {
        appendWallIsoTime(out, timeline.ms(i), withMs);
        for (std::size_t k = 0; k < kChannels.size(); ++k) {
            out.push_back(',');
            appendValueText(out, timeline.value(kChannels[k].channel, i), digits[k].at(i));
        }
        if (meterColumn) {
            // A record with its own times entry answers for itself; the gaps are asked for the
            // others.
            const bool away =
                timeline.timed(i) ? !timeline.present(i) : gaps->recordAway(timeline.ms(i));
            out.append(away ? ",away" : ",present");
        }
        if (noteColumn) {
            // The comma is written for a row without a note too, which keeps the columns aligned.
            out.push_back(',');
            if (const auto found = noted.find(i); found != noted.end()) {
                appendCsvField(out, found->second);
            }
        }
        if (timedColumns) {
            if (timeline.timed(i)) {
                out.push_back(',');
                out.append(std::to_string(timeline.utcMs(i)));
                out.append(timeline.present(i) ? ",present" : ",away");
            } else {
                // A record without a times entry among timed ones gets two empty fields.
                out.append(",,");
            }
        }
        out.push_back('\n');
        if (out.size() >= kChunk) {
            file.write(out.data(), static_cast<qint64>(out.size()));
            out.clear();
        }
    }
    file.write(out.data(), static_cast<qint64>(out.size()));
    // The writes above are not checked one by one: QSaveFile remembers a failed write and then
    // refuses to commit.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool canWriteSvg() {
    return QUVO_HISTORY_SVG != 0;
}

PictureFormat pictureFormat(const QString& path) {
    if (path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) {
        return PictureFormat::Png;
    }
    if (canWriteSvg() && path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        return PictureFormat::Svg;
    }
    return PictureFormat::None;
}

QString pictureTitle(const QStringList& files, const QString& runName, double t0, double t1) {
    QStringList names;
    for (const QString& file : files) {
        names << QFileInfo(file).fileName();
    }
    // Rounded down to whole milliseconds, also for times before zero, where a plain cast would
    // round up.
    const auto from = static_cast<std::int64_t>(std::floor(t0));
    const auto to = static_cast<std::int64_t>(std::floor(t1));
    QString stretch =
        dateText(from) + QLatin1Char(' ') + clockText(from, 1000) + QStringLiteral(" \u2013 ");
    // The end's date is written only if it differs from the start's, so a stretch within one day
    // names its date once.
    if (dateText(to) != dateText(from)) {
        stretch += dateText(to) + QLatin1Char(' ');
    }
    stretch +=
        clockText(to, 1000) + QStringLiteral(" (") + durationText(to - from) + QLatin1Char(')');
    const QString what =
        runName.isEmpty() ? names.join(QStringLiteral(", "))
                          : runName + QStringLiteral(" \u00b7 ") + names.join(QStringLiteral(", "));
    return what + QStringLiteral(" \u00b7 ") + stretch;
}

bool writePicture(const HistoryPlot& plot, QSize size, const QString& path, QString* error,
                  const QString& title) {
    // The callback captures by reference, which holds because the general writer calls it before
    // returning.
    return writePicture(
        [&](QPainter& painter, QSize at) {
            if (title.isEmpty()) {
                plot.render(painter, at);
                return;
            }
            // A line above the plot says what it shows; the plot gets the rest of the height.
            const QFontMetricsF metrics(painter.font());
            // A font height of 15 pixels gives a line of 24, so a picture 600 high leaves 576 for
            // the plot.
            const int line = static_cast<int>(std::ceil(metrics.height() * 1.6));
            const QPalette& pal = plot.palette();
            // The plot fills just its own rectangle, so the title's strip needs its background
            // painted here.
            painter.fillRect(QRect(0, 0, at.width(), line), pal.color(QPalette::Base));
            painter.setPen(pal.color(QPalette::Text));
            painter.drawText(QRectF(8, 0, at.width() - 16, line), Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(title, Qt::ElideMiddle, at.width() - 16));
            painter.save();
            painter.translate(0, line);
            plot.render(painter, QSize(at.width(), at.height() - line));
            painter.restore();
        },
        plot.font(), size, path, error);
}

bool writePicture(const std::function<void(QPainter&, QSize)>& render, const QFont& font,
                  QSize size, const QString& path, QString* error) {
    const PictureFormat format = pictureFormat(path);
    // Refused before any file is opened, so a wrong ending leaves nothing behind.
    if (format == PictureFormat::None) {
        *error = canWriteSvg() ? QStringLiteral("a picture is written as PNG (.png) or SVG (.svg)")
                               : QStringLiteral("a picture is written as PNG (.png)");
        return false;
    }
    if (format == PictureFormat::Svg) {
#if QUVO_HISTORY_SVG
        QSvgGenerator svg;
        svg.setFileName(path);
        svg.setSize(size);
        // The view box equals the size, so one unit of the drawing is one pixel of `size`.
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("QUVO meter history"));
        QPainter painter;
        if (!painter.begin(&svg)) {
            *error = QStringLiteral("cannot write the file");
            return false;
        }
        painter.setFont(font);
        render(painter, size);
        painter.end();
        return true;
#else
        *error = QStringLiteral("this build cannot write SVG; use a .png name");
        return false;
#endif
    }
    // The pixels start out undefined: `render` has to paint the whole of `size`.
    QImage image(size, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setFont(font);
        render(painter, size);
    }
    QSaveFile file(path);
    // The order matters: commit is reached only after the image was encoded, so a failure before
    // it keeps the old file.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace quvo::history
