// Whether a later replacement could write a path, asked before a long run depends on it.

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include "files/atomic_file.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

TEST(CheckReplaceable, SaysWhatStandsInTheWayAndLeavesNothingBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    test::writeFile(dir.filePath(QStringLiteral("plain")), "x");
    struct Row {
        QString path;
        bool writable;
        const char* says;  // part of the refusal
    };
    const Row rows[] = {
        {dir.filePath(QStringLiteral("r.json")), true, ""},
        {dir.filePath(QStringLiteral("plain")), true, ""},  // replaced, as a result may be
        {dir.filePath(QStringLiteral("gone/r.json")), false, "does not exist"},
        {dir.filePath(QStringLiteral("plain/r.json")), false, "is not a folder"},
        {dir.filePath(QStringLiteral("sub")), false, "folder"},
        // A folder that answers a new name with "no such file".
        {QStringLiteral("/proc/r.json"), false, "/proc takes no new file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const WriteOutcome outcome = checkReplaceable(row.path);
        EXPECT_EQ(outcome.written, row.writable);
        EXPECT_TRUE(outcome.error.contains(QLatin1String(row.says))) << outcome.error.toStdString();
        EXPECT_FALSE(outcome.error.contains(QLatin1String("No such file")));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("plain"), QStringLiteral("sub")}));
}

}  // namespace
}  // namespace quvo
