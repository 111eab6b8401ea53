/*
 * Gathers result files from a mix of folders and single files, reads them, and sorts the outcome
 * into runs, skipped files and missing paths. All paths are collected before the first file is
 * read, so overlapping arguments can be merged first. A separate matcher compares run names with
 * wildcard patterns.
 */
#include "run/run_list.hpp"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

namespace quvo::run {

RunList listRuns(const QStringList& folders) {
    RunList list;
    QStringList paths;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (info.isFile()) {
            paths << info.absoluteFilePath();
            continue;
        }
        if (!info.isDir()) {
            list.missing << folder;
            continue;
        }
        // Links to folders are not followed: a link back up would list the same runs forever.
        QDirIterator it(info.absoluteFilePath(), {QStringLiteral("QUVO-run-*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The glob also lets through names such as QUVO-run-copy.json. These are passed over
            // here without an entry in skipped.
            if (isResultFileName(it.fileName())) {
                paths << path;
            }
        }
    }
    // A folder given together with its own subfolder yields the same path twice.
    paths.removeDuplicates();
    for (const QString& path : paths) {
        ResultRead read = readResultFile(path);
        if (read.result) {
            list.runs.push_back({path, std::move(*read.result)});
        } else {
            list.skipped.push_back({path, read.error});
        }
    }
    // Equal start times fall back to the path, as std::sort keeps no order among equals.
    std::sort(list.runs.begin(), list.runs.end(), [](const ListedRun& a, const ListedRun& b) {
        const qint64 x = a.result.figures.startedMsecs;
        const qint64 y = b.result.figures.startedMsecs;
        return x != y ? x > y : a.path < b.path;
    });
    std::sort(list.skipped.begin(), list.skipped.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    return list;
}

bool nameMatches(const QString& pattern, const QString& name) {
    // Only * and ? are wildcards (Qt 6.4's wildcard conversion also takes [...] and treats a
    // slash as a path's, neither of which a run's name means).
    QString re;
    // Escaping keeps other characters literal: "1.5*" becomes "1\.5.*", whose first dot matches
    // just a dot.
    for (const QChar c : pattern) {
        re += c == u'*'   ? QStringLiteral(".*")
              : c == u'?' ? QStringLiteral(".")
                          : QRegularExpression::escape(QString(c));
    }
    // Without the anchoring, a pattern would also match inside a longer name.
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption)
        .match(name)
        .hasMatch();
}

}  // namespace quvo::run
