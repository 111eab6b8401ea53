#pragma once
// Opening day's files on every core: each file is cut into parts of about a megabyte, and the
// parts are read and parsed side by side, straight into the time line's columns, so that a week
// at 0.1 s (six million records) opens in a fraction of a second with no copy of its records
// beside the time line. A first quick look at each part counts its lines, which gives each
// part its place in the columns before anything is parsed: records are oldest first there, the
// reverse of the file's order, so part k of a file fills the stretch just below part k - 1.
//
// A line belongs to the part it starts in, whatever part it ends in; lines that are not records
// (the header, blank lines, torn or foreign ones) leave holes that are closed up afterwards.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "history/data/day_file.hpp"
#include "history/data/timeline.hpp"

namespace quvo::history {

// What reading one whole file leaves for following it later (DaySource::adoptWholeRead).
struct FileRead {
    QString error;  // empty when the file was read
    qint64 size = 0;
    QDateTime modified;
    QByteArray front;  // its first DaySource::kFrontBytes bytes
    QByteArray back;   // its last DaySource::kBackBytes bytes
    Skipped skipped;
    // It changed while it was read (a recorder replaced it): it adds no records, and is best
    // read again by itself.
    bool changed = false;
};

struct ParallelReadOptions {
    int threads = 0;                     // 0: one per core
    qint64 partBytes = qint64{1} << 20;  // small parts keep the read buffers small
    // Tests: runs once the files have been looked at, before their parts are read.
    std::function<void()> afterLook;
};

// Reads `paths` into `timeline` (anything it held goes), the records of file k as source 2k. A
// file that cannot be read gets its error and adds no records, and so does one that changed while
// it was read (`changed`). nullopt when the records' times spread too far for the time line's
// narrow column (then nothing is kept and the files are best read one by one).
std::optional<std::vector<FileRead>> readInParallel(const QStringList& paths, Timeline& timeline,
                                                    ParallelReadOptions options = {});

}  // namespace quvo::history
