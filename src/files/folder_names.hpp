#pragma once
// A folder's files picked by the shape of their names. A wildcard name filter ("QUVO*.journal")
// makes Qt compile a regular expression for the listing, and with it page in the regular
// expression library at every start for what a prefix and a suffix decide; these list the folder
// plainly and test each name.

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
