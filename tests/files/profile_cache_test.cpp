// Cached reads of the settings file: whatever changes the file, the next read sees it.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "files/private_profile.hpp"
#include "files/profile_cache.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

TEST(ProfileCache, EveryChangeOfTheFileShowsAtTheNextRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meter.ini"));
    profile::Cache cache;
    EXPECT_EQ(cache.read(path, "QUVO", "Note"), "");  // no file yet

    test::writeFile(path, "[QUVO]\r\nNote=aaa\r\n");
    EXPECT_EQ(cache.read(path, "QUVO", "Note"), "aaa");
    EXPECT_EQ(cache.read(path, "QUVO", "Note"), "aaa");

    struct Change {
        const char* what;
        std::function<void()> make;
        const char* note;
    };
    const Change changes[] = {
        {"replaced by a new file", [&] { profile::writeString(path, "QUVO", "Note", "bbb"); },
         "bbb"},
        // Same length, same inode: only the time of change tells.
        {"edited in place",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             const QDateTime before = f.fileTime(QFileDevice::FileModificationTime);
             f.seek(14);
             f.write("c");
             f.setFileTime(before.addSecs(-5), QFileDevice::FileModificationTime);
         },
         "bcb"},
        {"removed", [&] { QFile::remove(path); }, ""},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        EXPECT_EQ(cache.read(path, "QUVO", "Note"), change.note);
    }
}

}  // namespace
}  // namespace quvo
