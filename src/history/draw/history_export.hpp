#pragma once
// Export for other tools: the records of a stretch as a UTF-8 CSV, oldest first, with ISO 8601
// times; and the plot's view as a picture.

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/data/meter_gaps.hpp"
#include "history/data/notes.hpp"
#include "history/data/timeline.hpp"

class QFont;
class QPainter;

namespace quvo::history {

class HistoryPlot;

// A CSV field as RFC 4180 has it: in double quotes, its quotes doubled, where it holds a comma,
// a quote or a line end.
void appendCsvField(std::string& out, const QString& text);

// Records [first, last) of the time line: a header row, then one row per record, LF line ends.
// An overloaded value is an empty field; times carry milliseconds when any record of the stretch
// is off a whole second. With the meter's gaps known (an events file), a last column `meter` says
// "present" or "away" (a record taken away has empty measured fields); with notes, a last column
// `note` holds each note on the row nearest its time (several joined by "; "). False with `error`
// set when it cannot write.
bool writeCsv(const Timeline& timeline, std::size_t first, std::size_t last, const QString& path,
              QString* error, const MeterGaps* gaps = nullptr,
              const std::vector<Note>* notes = nullptr);

// The plot's current view drawn at `size`, as PNG (or SVG where the build has Qt SVG), chosen by
// the file name's ending; a `title` takes a line above the plot.
bool writePicture(const HistoryPlot& plot, QSize size, const QString& path, QString* error,
                  const QString& title = {});
// The title line of a picture: the run's name (when it shows a run's stretch), the files and the
// stretch, "cell 7 · QUVO2021315.csv · 2021-03-15 09:00:00 – 17:30:00 (8 h 30 min)".
QString pictureTitle(const QStringList& files, const QString& runName, double t0, double t1);
// Any drawing so, in `font` (a trend's).
bool writePicture(const std::function<void(QPainter&, QSize)>& render, const QFont& font,
                  QSize size, const QString& path, QString* error);
// Whether SVG is among the picture formats of this build.
bool canWriteSvg();
// The format a picture's file name asks for by its ending; None for any other ending (a .jpg is
// refused rather than written as PNG under a JPEG name).
enum class PictureFormat { None, Png, Svg };
PictureFormat pictureFormat(const QString& path);

}  // namespace quvo::history
