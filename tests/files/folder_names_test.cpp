// Folder listings by name shape: the files the wildcard name filters found before (the day's
// journals, the events files, a file's leftover temporary copies) and no others, in their order.

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "files/atomic_file.hpp"
#include "files/folder_names.hpp"
#include "support/test_support.hpp"

namespace quvo {
namespace {

using test::writeFile;

// Checks listings by name shape, and the removal of leftover copies, against real temporary
// folders. The first test builds a folder from one table of names, then compares the shape
// listings both with Qt's wildcard filters and with the flags in the table, so neither can drift
// unnoticed. The second sets modification times by hand and checks the order of the result. The
// third gives each row a folder of its own, holding one file and one neighbour, and looks at
// whether the neighbour survives the cleanup.
enum class Kind { File, Folder, LinkToFile, BrokenLink };

// One name to create and the answer expected from each listing. The two flags are set by hand and
// also depend on the filters: a link to a file is no journal, but it does count as an events file.
struct Entry {
    const char* name;  // UTF-8
    Kind kind;
    bool journal;  // listed as a day's journal
    bool events;   // listed as an events file
};

// Case variants (U+017F, the long s, is an "s" to a case-blind match), near misses, hidden
// names, folders and links.
const Entry kEntries[] = {
    {"QUVO20261225.journal", Kind::File, true, false},
    {"quvo20261225.JOURNAL", Kind::File, true, false},
    {"QuVo202135.Journal", Kind::File, true, false},
    {"QUVO.journal", Kind::File, true, false},
    {"QUVO20261225.journal.bad", Kind::File, false, false},
    {"QUVO20261225.journal~", Kind::File, false, false},
    {"QUVO20261225.journa", Kind::File, false, false},
    {"QUV.journal", Kind::File, false, false},
    {"xQUVO1.journal", Kind::File, false, false},
    {".QUVO1.journal", Kind::File, false, false},
    {"QUVO-folder.journal", Kind::Folder, false, false},
    {"QUVO-link.journal", Kind::LinkToFile, false, false},
    {"QUVO20261225.events", Kind::File, false, true},
    {"Quvo20261224.EVENTS", Kind::File, false, true},
    {"QUVO20261223.event\u017f", Kind::File, false, true},
    {"QUVO.events", Kind::File, false, true},
    {"QUVO20261225.events.1", Kind::File, false, false},
    {"QUVO20261225.event", Kind::File, false, false},
    {" QUVO1.events", Kind::File, false, false},
    {".QUVO1.events", Kind::File, false, false},
    {"QUVO-folder.events", Kind::Folder, false, false},
    {"QUVO-link.events", Kind::LinkToFile, false, true},
    {"QUVO-broken.events", Kind::BrokenLink, false, false},
    {"QUVO20261225.csv", Kind::File, false, false},
    {"QUVO.lock", Kind::File, false, false},
};

// Hidden files are let through here, so a name such as ".QUVO1.journal" has to be refused by its
// shape. NoSymLinks drops links, even those whose target is a file.
constexpr auto kJournalFilters = QDir::Files | QDir::Hidden | QDir::NoSymLinks;
// The type is written out because QDir::Files alone is a single enum value, not a set of flags.
// Without NoSymLinks a link to an existing file is listed; a broken link is not.
constexpr QDir::Filters kEventsFilters = QDir::Files;
// The start and the end of the name, with anything or nothing between: "QUVO.journal" fits, while
// "QUV.journal" and "QUVO20261225.journal.bad" do not. Letter case does not matter.
const NameShape kJournal{QLatin1String("QUVO"), QLatin1String(".journal")};
const NameShape kEvents{QLatin1String("QUVO"), QLatin1String(".events")};

// Creates one entry of the table in the folder. It returns void because ASSERT_TRUE needs that; a
// failed assertion leaves this function alone, and the calling test goes on, marked as failed.
void make(const QDir& dir, const Entry& entry) {
    const QString name = QString::fromUtf8(entry.name);
    switch (entry.kind) {
        case Kind::File:
            writeFile(dir.filePath(name), "x");
            break;
        case Kind::Folder:
            ASSERT_TRUE(dir.mkdir(name));
            break;
        case Kind::LinkToFile:
            // The target is itself a row further down the table, so the link dangles until that
            // row is made. Without the .csv row, "QUVO-link.events" would stay broken and drop out
            // of the events listing.
            ASSERT_TRUE(
                QFile::link(dir.filePath(QStringLiteral("QUVO20261225.csv")), dir.filePath(name)));
            break;
        case Kind::BrokenLink:
            ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(name)));
            break;
    }
}

// Keeps the order of the list, which the test of newest first relies on.
QStringList names(const QFileInfoList& files) {
    QStringList list;
    for (const QFileInfo& file : files) {
        list << file.fileName();
    }
    return list;
}

TEST(FolderNames, TheShapesListWhatTheWildcardFiltersListed) {
    QTemporaryDir temporary;
    const QDir dir(temporary.path());
    QStringList journals;
    QStringList events;
    for (const Entry& entry : kEntries) {
        make(dir, entry);
        if (entry.journal) {
            journals << QString::fromUtf8(entry.name);
        }
        if (entry.events) {
            events << QString::fromUtf8(entry.name);
        }
    }
    // The filters as the log writer and the run recovery gave them, as Qt reads them here.
    const QStringList oldJournals =
        dir.entryList({QStringLiteral("QUVO*.journal")}, kJournalFilters);
    const QStringList oldEvents = dir.entryList({QStringLiteral("QUVO*.events")}, kEventsFilters);

    const QStringList newJournals = namesIn(dir.path(), kJournal, kJournalFilters);
    // Compared unsorted, so the order must agree with QDir's as well as the names.
    EXPECT_EQ(newJournals, oldJournals);
    // The table's rows are in no sorted order, so both sides are sorted before they are compared;
    // the copy leaves the listing as it was.
    QStringList sorted = newJournals;
    sorted.sort();
    journals.sort();
    EXPECT_EQ(sorted, journals);

    QStringList newEvents = names(newestFirstIn(dir.path(), kEvents, kEventsFilters));
    // The files are made moments apart and their times are not set, so the order by time is not
    // predictable here and just the set of names is compared.
    newEvents.sort();
    events.sort();
    EXPECT_EQ(newEvents, events);
    QStringList sortedOld = oldEvents;
    sortedOld.sort();
    // Holds the table itself to what Qt's wildcard filter finds, so a wrong flag in a row shows
    // up.
    EXPECT_EQ(sortedOld, events);
}

TEST(FolderNames, NewestFirstIsQDirsTimeOrderTiesByName) {
    QTemporaryDir temporary;
    const QDir dir(temporary.path());
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'766'620'800);
    struct Timed {
        const char* name;
        qint64 msecs;  // after base
    };
    // Equal times fall back to the name, letter case counted; a millisecond apart is apart.
    const Timed files[] = {
        {"QUVO20261221.events", 0},   {"QUVO20261225.events", 86'400'000},
        {"QUVO20261222.events", 500}, {"QUVO20261223.events", 500},
        {"quvo20261223.events", 500}, {"QUVO20261224.events", 501},
        {"QUVO20261220.events", -1},
    };
    // The time is set after the content is written, since writing would move it again. setFileTime
    // needs an open file, and ReadWrite opens it without cutting it short.
    for (const Timed& t : files) {
        const QString path = dir.filePath(QString::fromUtf8(t.name));
        writeFile(path, "x");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(base.addMSecs(t.msecs), QFileDevice::FileModificationTime));
    }
    // Times fall while tied names rise: at 500 ms come QUVO20261222, QUVO20261223, then
    // quvo20261223, as capitals sort before small letters. The file at 501 ms precedes those
    // three, and the one at -1 ms comes last.
    const QStringList expected = {
        QStringLiteral("QUVO20261225.events"), QStringLiteral("QUVO20261224.events"),
        QStringLiteral("QUVO20261222.events"), QStringLiteral("QUVO20261223.events"),
        QStringLiteral("quvo20261223.events"), QStringLiteral("QUVO20261221.events"),
        QStringLiteral("QUVO20261220.events"),
    };
    // QDir's own order is checked against the same list, so the expectation is known to be Qt's
    // and not just that of newestFirstIn.
    EXPECT_EQ(names(dir.entryInfoList({QStringLiteral("QUVO*.events")}, QDir::Files, QDir::Time)),
              expected);
    EXPECT_EQ(names(newestFirstIn(dir.path(), kEvents, QDir::Files)), expected);
}

// What a write leaves of an interrupted earlier one goes; what only looks like it stays.
TEST(FolderNames, LeftoversAreTheSaveFilesCopiesOfThatFileAlone) {
    struct Row {
        const char* file;
        const char* other;  // beside it, UTF-8
        Kind kind;
        bool removed;
    };
    // The copies removed bear the file's exact name, a dot and six ASCII letters. Five or seven
    // letters, an accented one, small letters alone, or another case in the file's name keep the
    // neighbour. Characters such as "*", "?" and "[" in a name stand for themselves, so
    // "runXY.json.AbCdEf" is no copy of "run*?.json".
    const Row rows[] = {
        {"quvo-meter.ini", "quvo-meter.ini.AbCdEf", Kind::File, true},
        {"quvo-meter.ini", "quvo-meter.ini.abcdef", Kind::File, false},
        {"quvo-meter.ini", "QUVO-METER.INI.AbCdEf", Kind::File, false},
        {"quvo-meter.ini", "quvo-meter.ini.AbCdE", Kind::File, false},
        {"quvo-meter.ini", "quvo-meter.ini.AbCdEfG", Kind::File, false},
        {"quvo-meter.ini", "quvo-meter.ini.AbCd\u00e9f", Kind::File, false},
        {"quvo-meter.ini", "quvo-meter.iniXAbCdEf", Kind::File, false},
        {"quvo-meter.ini", "xquvo-meter.ini.AbCdEf", Kind::File, false},
        {"quvo-meter.ini", "quvo-meter.ini.LnKdEf", Kind::LinkToFile, false},
        {"quvo-meter.ini", "quvo-meter.ini.DiRdEf", Kind::Folder, false},
        {".hidden.ini", ".hidden.ini.AbCdEf", Kind::File, true},
        {"run*?.json", "run*?.json.AbCdEf", Kind::File, true},
        {"run*?.json", "runXY.json.AbCdEf", Kind::File, false},
        // The wildcard filter read "[1]" as a set of one letter, and so never found this one.
        {"run [1].json", "run [1].json.AbCdEf", Kind::File, true},
        {"run [1].json", "run 1.json.AbCdEf", Kind::File, false},
    };
    // A new folder for each row keeps one row's neighbour from affecting the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.other);
        QTemporaryDir temporary;
        const QDir dir(temporary.path());
        const QString file = dir.filePath(QString::fromUtf8(row.file));
        writeFile(file, "[QUVO]\r\nPort=1\r\n");
        const QString other = dir.filePath(QString::fromUtf8(row.other));
        // The link has a real target and its name has the shape of a copy, so being a link is what
        // must save it; the folder row does the same for folders.
        if (row.kind == Kind::LinkToFile) {
            const QString target = dir.filePath(QStringLiteral("elsewhere"));
            writeFile(target, "[QUVO]\r\n");
            ASSERT_TRUE(QFile::link(target, other));
        } else if (row.kind == Kind::Folder) {
            ASSERT_TRUE(dir.mkdir(QString::fromUtf8(row.other)));
        } else {
            writeFile(other, "[QUVO]\r\n");
        }
        removeLeftovers(file);
        // exists() follows a link, so one with a missing target would read as gone. Asking
        // isSymLink() too means the neighbour counts as removed just when the entry itself has
        // left the folder.
        EXPECT_EQ(!QFileInfo(other).exists() && !QFileInfo(other).isSymLink(), row.removed);
        // The file whose copies are cleared must itself remain.
        EXPECT_TRUE(QFileInfo::exists(file));
    }
}

}  // namespace
}  // namespace quvo
