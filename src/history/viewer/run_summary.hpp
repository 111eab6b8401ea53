#pragma once
// The figures of a stretch of recorded days, as a test run would have given them: the records
// through the log's reader (each record's millisecond and presence from the day's times file),
// the meter's presence changes from the events, summed by the run's own figures. For a run's
// result file and its days they are the result file's figures.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

#include "run/run_figures.hpp"

namespace quvo::history {

struct Options;

// The figures from the instant `startMs` to `endMs` over the day's files `files` (any order);
// nothing when no file could be read.
std::optional<run::Figures> replayStretch(const QStringList& files, qint64 startMs, qint64 endMs);

// Replays a run's stretch off the window's thread, for the run band's line: the same figures as
// --summary, which reading the days may take a second for.
class StretchReplayer : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    Q_INVOKABLE void replay(const QString& key, const QStringList& files, qint64 startMs,
                            qint64 endMs);
  signals:
    // The run band's line ("run: …"); empty when no file could be read.
    void replayed(const QString& key, const QString& text);
};

// --summary: prints the figures as JSON with the result file's keys.
int runSummary(const Options& options, QTextStream& out, QTextStream& err);

}  // namespace quvo::history
