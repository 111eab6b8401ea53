#pragma once
// quvo-history --runs: the runs of folders (their result files), newest first, as an aligned
// table, CSV or JSON; with --trend, one cell's capacity over its runs, as a table or a picture.
// A damaged result file is said on stderr (and in JSON under "skipped") and left out.

#include <QByteArray>
#include <QString>

#include "history/data/run_trend.hpp"
#include "run/run_list.hpp"

class QTextStream;

namespace quvo::history {

struct Options;

// Lists or draws as the options ask; 0 when done, 1 when a folder is missing or nothing
// matches the trend's pattern or the picture cannot be written.
int runRunsListing(const Options& options, QTextStream& out, QTextStream& err);

// The texts themselves, for the listing's three formats ("text", "csv", "json").
QByteArray runsText(const run::RunList& list, const QString& format);
QByteArray trendText(const Trend& trend, const run::RunList& list, const QString& format);

}  // namespace quvo::history
