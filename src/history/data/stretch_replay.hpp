#pragma once
// The figures of a stretch of recorded days, as a test run would have given them: the records
// through the log's reader (each record's millisecond and presence from the day's times file),
// the meter's presence changes from the events, summed by the run's own figures. For a run's
// result file and its days they are the result file's figures.

#include <QStringList>
#include <optional>

#include "run/run_figures.hpp"

namespace quvo::history {

// The figures from the instant `startMs` to `endMs` over the day's files `files` (any order);
// nothing when no file could be read.
std::optional<run::Figures> replayStretch(const QStringList& files, qint64 startMs, qint64 endMs);

}  // namespace quvo::history
