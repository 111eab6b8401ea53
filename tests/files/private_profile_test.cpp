// The INI layer: values read back as written, other lines kept byte for byte, lenient reading,
// and writes that replace the file in one step.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <string>

#include "files/private_profile.hpp"
#include "support/test_support.hpp"
#include "text/gbk.hpp"

namespace quvo {
namespace {

using profile::readString;
using profile::writeString;
using test::readFile;
using test::writeFile;

class PrivateProfileTest : public ::testing::Test {
  protected:
    QString path(const char* name = "meter.ini") const {
        return dir_.filePath(QString::fromUtf8(name));
    }

    QTemporaryDir dir_;
};

TEST_F(PrivateProfileTest, ValuesReadBackAsWritten) {
    const Text values[] = {
        "2400",
        "",
        "  blanks stay  ",
        "a=b;c[d]",
        gbkFromUtf8("电压℃备注"),
        std::string(profile::kMaxValueBytes, 'x'),
    };
    for (const Text& value : values) {
        ASSERT_TRUE(writeString(path(), "QUVO", "Note", value));
        EXPECT_EQ(readString(path(), "QUVO", "Note"), value) << value.substr(0, 20);
    }
    EXPECT_EQ(readFile(path()), "[QUVO]\r\nNote=" + values[5] + "\r\n");
}

TEST_F(PrivateProfileTest, ReadReturnsAtMostTheLongestValue) {
    const std::string value = std::string(profile::kMaxValueBytes, 'a') + "bcd";
    ASSERT_TRUE(writeString(path(), "QUVO", "Note", value));
    EXPECT_EQ(readString(path(), "QUVO", "Note"), value.substr(0, profile::kMaxValueBytes));
    EXPECT_EQ(readString(path(), "QUVO", "Note").size(), 10239u);
}

TEST_F(PrivateProfileTest, WritesKeepEveryOtherLineByteForByte) {
    // An LF file as a user's editor might leave it: comments, blanks, another section, odd spacing.
    const std::string original =
        "; meter settings\n"
        "[Ports]\n"
        "COM3=/dev/ttyUSB0\n"
        "\n"
        "[quvo]\n"
        "  port = 7\n"
        "Baud=9600\n"
        "\n"
        "; end of the meter's section\n"
        "[Other]\n"
        "Baud=1\n";
    writeFile(path(), original);

    // An existing key: only its value changes (the key's spelling and the LF stay).
    ASSERT_TRUE(writeString(path(), "QUVO", "Port", "12"));
    std::string expected = original;
    expected.replace(expected.find(" 7\n"), 3, "12\n");
    EXPECT_EQ(readFile(path()), expected);

    // A new key goes after the section's last key, before its closing blank line and comment.
    ASSERT_TRUE(writeString(path(), "QUVO", "Parity", "Odd"));
    expected.insert(expected.find("Baud=9600\n") + 10, "Parity=Odd\r\n");
    EXPECT_EQ(readFile(path()), expected);

    // A new section goes at the end of the file.
    ASSERT_TRUE(writeString(path(), "Extra", "K", "v"));
    expected += "[Extra]\r\nK=v\r\n";
    EXPECT_EQ(readFile(path()), expected);

    EXPECT_EQ(readString(path(), "QUVO", "Port"), "12");
    EXPECT_EQ(readString(path(), "QUVO", "Baud"), "9600");
    EXPECT_EQ(readString(path(), "Other", "Baud"), "1");
    EXPECT_EQ(readString(path(), "Ports", "COM3"), "/dev/ttyUSB0");
}

TEST_F(PrivateProfileTest, KeysAreAddedToSectionsWithoutKeysAndToFilesWithoutLastLineEnd) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"[QUVO]\r\n[Next]\r\n", "[QUVO]\r\nSeconds=2\r\n[Next]\r\n"},
        {"[QUVO]", "[QUVO]\r\nSeconds=2\r\n"},
        {"[QUVO]\r\nPort=1", "[QUVO]\r\nPort=1\r\nSeconds=2\r\n"},
        {"[Ports]\nCOM1=x", "[Ports]\nCOM1=x\r\n[QUVO]\r\nSeconds=2\r\n"},
        {"[QUVO]\r\nSeconds=1", "[QUVO]\r\nSeconds=2"},
    };
    for (const Case& c : cases) {
        writeFile(path(), c.before);
        ASSERT_TRUE(writeString(path(), "QUVO", "Seconds", "2"));
        EXPECT_EQ(readFile(path()), c.after) << c.before;
        EXPECT_EQ(readString(path(), "QUVO", "Seconds"), "2") << c.before;
    }
}

TEST_F(PrivateProfileTest, ReadingToleratesLineEndsLetterCaseAndBlanks) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"[QUVO]\r\nBaud=9600\r\n", "QUVO", "Baud", "9600"},
        {"[QUVO]\nBaud=9600\n", "QUVO", "Baud", "9600"},
        {"[QUVO]\nBaud=9600", "QUVO", "Baud", "9600"},
        {"[quvo]\r\nBAUD=9600\r\n", "QUVO", "Baud", "9600"},
        {" [ QUVO ] \r\n\t Baud \t=9600\r\n", "QUVO", "Baud", "9600"},
        {"[QUVO]\r\nBaud= 9600 \r\n", "QUVO", "Baud", " 9600 "},  // the value is kept as it is
        {"[QUVO]\r\nBaud=\r\n", "QUVO", "Baud", ""},
        {"[QUVO]\r\nNote=a,b\rc\r\n", "QUVO", "Note", "a,b"},  // a lone CR ends the value
        {"\xEF\xBB\xBF[QUVO]\r\nBaud=9600\r\n", "QUVO", "Baud", "9600"},
        {"[QUVO]\r\n;Baud=1\r\n#Baud=2\r\nBaud=3\r\n", "QUVO", "Baud", "3"},
        {"[QUVO]\r\nBaud=1\r\nBaud=2\r\n", "QUVO", "Baud", "1"},
        {"[Other]\r\nBaud=1\r\n[QUVO]\r\nBaud=2\r\n", "QUVO", "Baud", "2"},
        {"[QUVO]\r\nBaud=1\r\n[Other]\r\nParity=Odd\r\n", "QUVO", "Parity", ""},
        {"Baud=1\r\n[QUVO]\r\n", "QUVO", "Baud", ""},
        {"[QUVO]\r\nBaudrate=1\r\n", "QUVO", "Baud", ""},
        {"[QUVOX]\r\nBaud=1\r\n", "QUVO", "Baud", ""},
        {"", "QUVO", "Baud", ""},
    };
    for (const Case& c : cases) {
        writeFile(path(), c.file);
        EXPECT_EQ(readString(path(), c.section, c.key), c.value) << c.file;
    }
}

TEST_F(PrivateProfileTest, ValueIsCutAtItsFirstLineBreak) {
    ASSERT_TRUE(writeString(path(), "QUVO", "Note", "abc\r\n[Ports]\r\nCOM1=/dev/evil"));
    ASSERT_TRUE(writeString(path(), "QUVO", "Baud", "96\n00"));
    ASSERT_TRUE(writeString(path(), "QUVO", "Port", "3\rx"));
    EXPECT_EQ(readFile(path()), "[QUVO]\r\nNote=abc\r\nBaud=96\r\nPort=3\r\n");
    EXPECT_EQ(readString(path(), "Ports", "COM1"), "");
}

TEST_F(PrivateProfileTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(readString(path(), "QUVO", "Port"), "");
    EXPECT_FALSE(QFile::exists(path()));  // reading creates nothing
    writeFile(path(), "[QUVO]\r\nPort=3\r\n");
    EXPECT_EQ(readString(path(), "Ports", "Port"), "");
    EXPECT_EQ(readString(path(), "QUVO", "Baud"), "");
}

TEST_F(PrivateProfileTest, DirectoryOfThatNameReadsEmptyAndIsNotWritten) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("meter.ini")));
    EXPECT_EQ(readString(path(), "QUVO", "Port"), "");
    EXPECT_FALSE(writeString(path(), "QUVO", "Port", "3"));
    EXPECT_TRUE(QDir(path()).isEmpty());
}

TEST_F(PrivateProfileTest, WriteBelowAFileFailsAndCreatesNothing) {
    writeFile(path("plain"), "x");
    const QString inside = dir_.filePath(QStringLiteral("plain/meter.ini"));
    EXPECT_FALSE(writeString(inside, "QUVO", "Port", "3"));
    EXPECT_EQ(readFile(path("plain")), "x");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("plain")});
}

// Lowers the largest file this process may write for the life of the object (root is bound by
// it too), and ignores the signal the kernel sends when a write goes past it.
TEST_F(PrivateProfileTest, FailedWriteLeavesTheOldFileWhole) {
    const std::string original = "[QUVO]\r\nPort=3\r\nNote=old\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n";
    writeFile(path(), original);
    {
        // The new content would be far larger than the limit, so writing it must fail halfway;
        // writing the file in place would have cut it by then.
        const test::FileSizeLimit limit(128);
        EXPECT_FALSE(writeString(path(), "QUVO", "Note", std::string(300, 'n')));
    }
    EXPECT_EQ(readFile(path()), original);
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("meter.ini")});  // no temporary file left behind
}

// A write killed between the save file's naming of its copy and the rename leaves the copy; the
// next write removes it, and leaves alone what only looks like one.
TEST_F(PrivateProfileTest, AWriteRemovesTheCopyAnInterruptedWriteLeft) {
    const std::string original = "[QUVO]\r\nPort=3\r\n";
    writeFile(path(), original);
    writeFile(path() + QStringLiteral(".AbCdEf"), "[QUVO]\r\nPo");  // cut short by a kill
    writeFile(path() + QStringLiteral(".QwErTy"), "someone else's");
    writeFile(path() + QStringLiteral(".backup"), original);
    ASSERT_TRUE(writeString(path(), "QUVO", "Port", "4"));
    QStringList left = QDir(dir_.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("meter.ini"), QStringLiteral("meter.ini.QwErTy"),
                                 QStringLiteral("meter.ini.backup")}));
}

// Storing the value a key holds already (as each start stores the interval it read) writes
// nothing: the file keeps its bytes and its inode, so no flush to the disk is waited for.
TEST_F(PrivateProfileTest, StoringTheValueAKeyHoldsLeavesTheFileAsItIs) {
    const std::string original = "[QUVO]\r\nSeconds= 1\r\nPort=3\n";
    writeFile(path(), original);
    const auto inode = [&] {
        struct stat st {};
        return ::stat(path().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    const ino_t before = inode();
    ASSERT_NE(before, ino_t{0});
    EXPECT_TRUE(writeString(path(), "QUVO", "Seconds", " 1"));
    EXPECT_TRUE(writeString(path(), "quvo", "PORT", "3"));
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(readFile(path()), original);
    // " 1" and "1" read the same but are not the same bytes: storing "1" replaces the file.
    ASSERT_TRUE(writeString(path(), "QUVO", "Seconds", "1"));
    EXPECT_NE(inode(), before);
    EXPECT_EQ(readFile(path()), "[QUVO]\r\nSeconds=1\r\nPort=3\n");
}

TEST_F(PrivateProfileTest, ReplacedFileKeepsItsPermissions) {
    writeFile(path(), "[QUVO]\r\nPort=3\r\n");
    namespace fs = std::filesystem;
    const fs::path file = path().toStdString();
    const fs::perms permissions =
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(file, permissions);
    ASSERT_TRUE(writeString(path(), "QUVO", "Port", "4"));
    EXPECT_EQ(fs::status(file).permissions(), permissions);
    EXPECT_EQ(readString(path(), "QUVO", "Port"), "4");
}

// A link in the settings file's place is read through but never written through: the file it
// names keeps its bytes, and a dangling one creates nothing where it points.
TEST_F(PrivateProfileTest, AWriteDoesNotGoThroughALink) {
    const std::string original = "[QUVO]\r\nPort=3\r\n";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        QFile::remove(path());
        QFile::remove(path("target.ini"));
        if (!dangling) {
            writeFile(path("target.ini"), original);
        }
        ASSERT_TRUE(QFile::link(path("target.ini"), path()));
        EXPECT_EQ(readString(path(), "QUVO", "Port"), dangling ? "" : "3");
        EXPECT_FALSE(writeString(path(), "QUVO", "Port", "4"));
        EXPECT_EQ(readFile(path("target.ini")), dangling ? "" : original);
        EXPECT_EQ(QFileInfo::exists(path("target.ini")), !dangling);
    }
}

}  // namespace
}  // namespace quvo
