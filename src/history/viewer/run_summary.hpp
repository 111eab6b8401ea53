#pragma once
// --summary, and a run band's line: a stretch of recorded days (a run's, or one named by its
// times) summed as the run would have summed it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace quvo::history {

struct Options;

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
