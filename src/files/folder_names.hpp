#pragma once
// A folder's files picked by the shape of their names, listed plainly: a wildcard name filter
// would page in Qt's regular expression library at every start for what a prefix and suffix decide.

#include <QDir>
#include <QFileInfoList>
#include <QLatin1String>
#include <QStringList>
#include <QStringView>

namespace quvo {

// Names that begin with `prefix` and end with `suffix`, letter case aside, as the wildcard filter
// PREFIX*SUFFIX takes them on every platform: "quvo1.JOURNAL" is a "QUVO*.journal".
struct NameShape {
    QLatin1String prefix;
    QLatin1String suffix;

    bool matches(QStringView name) const;
};

// The names of the entries of `folder` that `filters` lets through and that have `shape`, in
// QDir's own order (by name, letter case aside).
QStringList namesIn(const QString& folder, const NameShape& shape, QDir::Filters filters);

// Those entries the newest first, as QDir::Time sorts them: by their modification time to the
// millisecond, then by name.
QFileInfoList newestFirstIn(const QString& folder, const NameShape& shape, QDir::Filters filters);

}  // namespace quvo
