/*
 * Sums up a stretch of recorded files through replayStretch, either as a line of text sent by
 * signal or as JSON on the command line. For the command line, the stretch's two ends come from a
 * result file or from two wall clock times turned into instants. In both cases only these ends
 * steer the replay, and its figures then replace whatever the result held.
 */
#include "history/viewer/run_summary.hpp"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "history/data/stretch_replay.hpp"
#include "history/draw/run_bands.hpp"
#include "history/viewer/command_line.hpp"
#include "run/run_result.hpp"
#include "state/clock.hpp"

namespace quvo::history {

// Works in the thread that runs the slot. The signal is sent for a failed replay too, with an
// empty text, and the key is handed back unchanged so that a receiver can tell which request was
// answered.
void StretchReplayer::replay(const QString& key, const QStringList& files, qint64 startMs,
                             qint64 endMs) {
    const std::optional<run::Figures> figures = replayStretch(files, startMs, endMs);
    emit replayed(key, figures ? runFiguresText(*figures) : QString());
}

int runSummary(const Options& o, QTextStream& out, QTextStream& err) {
    const QStringList files = filesToOpen(o);
    if (files.isEmpty()) {
        err << "quvo-history: no day's file named, and none beside the program\n";
        return kExitFile;
    }
    // Without a result file this keeps its default values apart from the figures.
    run::RunResult result;
    if (!o.run.isEmpty()) {
        const std::optional<run::RunResult> read = run::readResult(o.run);
        if (!read) {
            err << "quvo-history: cannot read the result file " << o.run << '\n';
            return kExitFile;
        }
        result = *read;
    } else {
        // A stretch named by the wall clock's date and time, read in the local zone.
        const auto instant = [](std::int64_t wallMs) {
            const auto seconds = wallMs / 1000;
            const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
            LocalTime t{utc.date().year(),
                        utc.date().month(),
                        utc.date().day(),
                        utc.time().hour(),
                        utc.time().minute(),
                        utc.time().second(),
                        static_cast<int>(wallMs % 1000)};
            return withInstant(t).utcMs;
        };
        // With no result file named, both ends must have been set in the options before this is
        // called, as they are dereferenced here.
        result.figures.startedMsecs = instant(*o.from->ms);
        result.figures.endedMsecs = instant(*o.to->ms);
    }
    const std::optional<run::Figures> figures =
        replayStretch(files, result.figures.startedMsecs, result.figures.endedMsecs);
    if (!figures) {
        err << "quvo-history: no record could be read from " << files.join(QStringLiteral(", "))
            << '\n';
        return kExitFile;
    }
    // Replaces the figures as a whole, the two ends included; the name and stop reason read from a
    // result file stay.
    result.figures = *figures;
    out << QString::fromUtf8(run::resultJson(result));
    return kExitOk;
}

}  // namespace quvo::history
