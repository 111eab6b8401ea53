/*
 * Keeps one time line filled from several day's files. open builds a source for each file and
 * calls refresh for the first read; later calls to refresh take in what each source reports as
 * new. A source's place in sources_ is its id in the time line, so that order must stay fixed
 * until the next open.
 */
#include "history/recording.hpp"

#include <QDir>
#include <QFileInfo>
#include <utility>

namespace quvo::history {

void Recording::open(const QStringList& paths) {
    sources_.clear();
    timeline_.clear();
    QStringList seen;
    for (const QString& path : paths) {
        // Absolute paths make a file named twice, once relative and once in full, count once.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // The time line tags each record with its file in one byte.
        if (!seen.contains(absolute) && seen.size() < 255) {
            seen << absolute;
            sources_.push_back(std::make_unique<DaySource>(absolute));
        }
    }
    refresh();
}

bool Recording::refresh() {
    bool changed = false;
    errors_.clear();
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        DaySource& source = *sources_[k];
        DaySource::Update update = source.refresh();
        const int id = static_cast<int>(k);
        switch (update.change) {
            case DaySource::Change::None:
                break;
            case DaySource::Change::Appended:
                timeline_.appendToSource(id, update.readings);
                // An update without readings leaves the time line as it was, so it does not count
                // as a change.
                changed = changed || !update.readings.empty();
                break;
            case DaySource::Change::Replaced:
                timeline_.setSource(id, std::move(update.readings));
                changed = true;
                break;
            case DaySource::Change::Failed:
                // The time line is not touched here: records read earlier from this file stay, and
                // the other files are still refreshed.
                errors_ << QStringLiteral("%1: %2").arg(QFileInfo(source.path()).fileName(),
                                                        update.error);
                break;
        }
    }
    return changed;
}

QStringList Recording::paths() const {
    QStringList result;
    for (const auto& source : sources_) {
        result << source->path();
    }
    return result;
}

std::vector<Recording::FileSkipped> Recording::skipped() const {
    std::vector<FileSkipped> result;
    for (const auto& source : sources_) {
        if (source->skipped().count > 0) {
            result.push_back({source->path(), source->skipped()});
        }
    }
    return result;
}

QString newestDayFile(const QString& folder) {
    // QDir::Time puts the file modified last first, whatever date its name bears.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("QUVO*.csv")}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.front().absoluteFilePath();
}

}  // namespace quvo::history
