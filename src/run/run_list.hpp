#pragma once
// The result files under folders, as one list of runs, newest first: what quvo-history --runs
// prints and the viewer's Runs list shows. A file with a result file's name that cannot be read
// as one is kept apart with the reason, so a damaged file is said, never silently dropped.

#include <QString>
#include <QStringList>
#include <vector>

#include "run/run_result.hpp"

namespace quvo::run {

struct ListedRun {
    QString path;
    RunResult result;
};

struct SkippedFile {
    QString path;
    QString reason;
};

struct RunList {
    std::vector<ListedRun> runs;       // newest start first
    std::vector<SkippedFile> skipped;  // damaged result files, by path
    QStringList missing;               // folders named that are not there
};

// Every result file (QUVO-run-*.json) in these folders and the folders below them; a path that
// is a file is read as a result file whatever its name.
RunList listRuns(const QStringList& folders);

// Whether a run's name matches a pattern with * and ? (letter case aside), as a whole: "cell A*"
// takes "cell A1" and "Cell a 2", not "my cell A1". A pattern without either is a name.
bool nameMatches(const QString& pattern, const QString& name);

}  // namespace quvo::run
