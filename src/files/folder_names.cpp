/*
 * Picks a folder's entries by the prefix and suffix of their names, with one shape test behind
 * both listings. One keeps the order QDir returns, the other puts the latest modification time
 * first.
 */
#include "files/folder_names.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quvo {

// The length test keeps prefix and suffix from sharing characters: with "ab" and "bc", the name
// "abc" has 3 characters, not 4, and is refused.
bool NameShape::matches(QStringView name) const {
    return name.size() >= prefix.size() + suffix.size() &&
           name.startsWith(prefix, Qt::CaseInsensitive) &&
           name.endsWith(suffix, Qt::CaseInsensitive);
}

QStringList namesIn(const QString& folder, const NameShape& shape, QDir::Filters filters) {
    QStringList names = QDir(folder).entryList(filters);
    names.removeIf([&](const QString& name) { return !shape.matches(name); });
    return names;
}

QFileInfoList newestFirstIn(const QString& folder, const NameShape& shape, QDir::Filters filters) {
    // Each time is read once: QDir's own sort converts two local times at every comparison.
    std::vector<std::pair<qint64, QFileInfo>> files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(filters, QDir::Unsorted)) {
        if (shape.matches(file.fileName())) {
            files.emplace_back(file.lastModified().toMSecsSinceEpoch(), file);
        }
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        // Equal times fall back to the name, since std::sort may reorder equal elements.
        return a.first != b.first ? a.first > b.first
                                  : a.second.fileName().compare(b.second.fileName()) < 0;
    });
    QFileInfoList sorted;
    sorted.reserve(static_cast<qsizetype>(files.size()));
    for (auto& [msecs, file] : files) {
        sorted.append(std::move(file));
    }
    return sorted;
}

}  // namespace quvo
