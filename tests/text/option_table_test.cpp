// A command line read against a table of options: the order in which it answers, refuses and
// applies, and the help the same table writes.

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "text/option_table.hpp"

namespace quvo {
namespace {

// What a small program's rows were handed, in the order they were applied.
struct Seen {
    // An entry reads "name=value"; a switch is applied with an empty value and so shows as
    // "flag=".
    QStringList calls;
};

// The callbacks keep a reference to `seen`, so it must outlive the returned table. The tests rely
// on the order of the rows: help, version, one, flag, each.
OptionTable smallTable(Seen& seen) {
    const auto keep = [&seen](const char* name) {
        // A callback returns an error message, or an empty string when it accepts the value. The
        // call is recorded before the value is judged, so a refused "bad" still appears in the
        // list.
        return [&seen, name](const QString& value) {
            seen.calls.append(QLatin1String(name) + QLatin1Char('=') + value);
            return value == QLatin1String("bad") ? QLatin1String(name) + QStringLiteral(": bad")
                                                 : QString();
        };
    };
    OptionTable table;
    table.program = QStringLiteral("tool");
    table.description = QStringLiteral("Does a thing.");
    // Neither this row nor the version row has a callback to apply, so they leave no trace in
    // `calls`. An empty second member makes a row a switch; a name there, such as N, makes it take
    // a value.
    OptionRow help{{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("Help.")};
    help.showsHelp = true;
    OptionRow version{{QStringLiteral("version")}, {}, QStringLiteral("Version.")};
    version.answer = [] { return QStringLiteral("tool 1\n"); };
    // The final true makes the row repeatable: its callback runs for each value given, where `one`
    // is applied with its last value only.
    OptionRow each{{QStringLiteral("each")},
                   QStringLiteral("X"),
                   QStringLiteral("Repeatable."),
                   keep("each"),
                   true};
    table.rows = {
        help,
        version,
        {{QStringLiteral("one")}, QStringLiteral("N"), QStringLiteral("Takes one."), keep("one")},
        {{QStringLiteral("flag")}, {}, QStringLiteral("A switch."), keep("flag")},
        each,
    };
    return table;
}

OptionsRead read(const OptionTable& table, const QStringList& words) {
    // The first word is the program's own path and is not read as an argument. It differs from the
    // table's name, so an answer that took the name from the command line would not equal
    // helpText().
    return readOptions(table, QStringList{QStringLiteral("/usr/bin/renamed")} + words);
}

TEST(OptionTable, RowsApplyInTheTablesOrderAndTheFirstMessageEndsTheReading) {
    Seen seen;
    const OptionTable table = smallTable(seen);
    // Given out of order; the last value of a one-value option, each of a repeatable one.
    OptionsRead done = read(
        table, {QStringLiteral("--each=a"), QStringLiteral("--flag"), QStringLiteral("--one=1"),
                QStringLiteral("--each=b"), QStringLiteral("--one=2")});
    EXPECT_TRUE(done.error.isEmpty());
    EXPECT_FALSE(done.answer);
    EXPECT_EQ(seen.calls, (QStringList{QStringLiteral("one=2"), QStringLiteral("flag="),
                                       QStringLiteral("each=a"), QStringLiteral("each=b")}));
    // A name is listed once however often it was given, and in the table's order: `each` came
    // twice.
    EXPECT_EQ(done.given,
              (QStringList{QStringLiteral("one"), QStringLiteral("flag"), QStringLiteral("each")}));

    // Both readings record into the same `seen`, so the first one's calls are cleared.
    seen.calls.clear();
    done = read(table, {QStringLiteral("--each=bad"), QStringLiteral("--each=c"),
                        QStringLiteral("--one=bad")});
    EXPECT_EQ(done.error, QStringLiteral("one: bad"));  // the table's order, not the line's
    // The reading stopped at `one`, so neither value of `each` reached its callback.
    EXPECT_EQ(seen.calls, QStringList{QStringLiteral("one=bad")});
}

// Callbacks run only after these three stages have let the line through, so no case here may leave
// a call behind. That is why "--one=bad --version" answers with the version: the bad value would
// be found only on applying it.
TEST(OptionTable, OptionErrorsComeFirstThenAnAnswerThenTheWordsThatAreNoOption) {
    struct Row {
        QStringList words;
        QString error;
        QString answer;
    };
    // The fourth case shows that help wins over the version even when it comes later on the line.
    const std::vector<Row> rows = {
        {{QStringLiteral("--help"), QStringLiteral("--bogus")},
         QStringLiteral("Unknown option 'bogus'."),
         {}},
        {{QStringLiteral("--one")}, QStringLiteral("Missing value after '--one'."), {}},
        {{QStringLiteral("--version"), QStringLiteral("stray")}, {}, QStringLiteral("tool 1\n")},
        {{QStringLiteral("--version"), QStringLiteral("-h")}, {}, QStringLiteral("help")},
        {{QStringLiteral("--one=bad"), QStringLiteral("--version")},
         {},
         QStringLiteral("tool 1\n")},
        {{QStringLiteral("stray"), QStringLiteral("--one=bad")},
         QStringLiteral("unexpected argument 'stray'"),
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.join(QLatin1Char(' ')).toStdString());
        Seen seen;
        const OptionTable table = smallTable(seen);
        const OptionsRead done = read(table, row.words);
        EXPECT_EQ(done.error, row.error);
        // "help" is only a marker for the table's full help text, and an empty string in the row
        // means that no answer is set at all.
        if (row.answer == QLatin1String("help")) {
            EXPECT_EQ(done.answer, helpText(table));
        } else if (!row.answer.isEmpty()) {
            EXPECT_EQ(done.answer, row.answer);
        } else {
            EXPECT_FALSE(done.answer);
        }
        EXPECT_TRUE(seen.calls.isEmpty()) << seen.calls.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(OptionTable, AValueLeftOutIsRefusedWhereTheTableAsksForIt) {
    Seen seen;
    OptionTable table = smallTable(seen);
    // Lets "-one" be read as the long option `one`.
    table.singleDashLongOptions = true;
    table.refuseOptionAsValue = true;
    const QString refused = QStringLiteral(
        "--one needs a value, not the option '--flag' (a value that begins with '-' is given as "
        "--one=VALUE)");
    EXPECT_EQ(read(table, {QStringLiteral("--one"), QStringLiteral("--flag")}).error, refused);
    // The message repeats the words as they were typed, single dashes included.
    EXPECT_TRUE(
        read(table, {QStringLiteral("-one"), QStringLiteral("-flag")})
            .error.startsWith(QStringLiteral("-one needs a value, not the option '-flag'")));
    // Only a separate word that names an option is refused. "-5" and "-" begin with a dash but
    // match no row, and a value joined with "=" is taken as it is.
    for (const QStringList& taken : {
             QStringList{QStringLiteral("--one=--flag")},
             QStringList{QStringLiteral("--one"), QStringLiteral("-5")},
             QStringList{QStringLiteral("--one"), QStringLiteral("-")},
             QStringList{QStringLiteral("--flag"), QStringLiteral("--one"), QStringLiteral("x")},
         }) {
        SCOPED_TRACE(taken.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(read(table, taken).error.isEmpty());
    }
    // Without the flag, Qt's reading: the next word is the value, whatever it is.
    table.refuseOptionAsValue = false;
    // The accepted lines above were applied and recorded in the same `seen`.
    seen.calls.clear();
    EXPECT_TRUE(read(table, {QStringLiteral("--one"), QStringLiteral("--flag")}).error.isEmpty());
    // "--flag" was used up as the value, so the switch itself was not applied.
    EXPECT_EQ(seen.calls, QStringList{QStringLiteral("one=--flag")});
}

TEST(OptionTable, HelpNamesTheProgramAndEndsWithItsSections) {
    Seen seen;
    OptionTable table = smallTable(seen);
    // Drops the last row, `each`, which leaves the four options listed below.
    table.rows.resize(4);
    // The name labels the line under "Arguments:", while the syntax text goes into the usage line.
    table.argumentsName = QStringLiteral("files");
    table.argumentsHelp = QStringLiteral("Files to read.");
    table.argumentsSyntax = QStringLiteral("[FILE...]");
    table.sections = {{QStringLiteral("Files"),
                       {{QStringLiteral("tool.ini"), QStringLiteral("The settings.")},
                        {QStringLiteral("a-long-name.csv"), QStringLiteral("Not aligned.")}}}};
    // Options and arguments share one column, set by the longest label: "-h, --help" has ten
    // characters, so "files" is padded to ten and two spaces follow. Entries of a section are not
    // padded; two spaces follow the name, whatever its length.
    EXPECT_EQ(helpText(table), QStringLiteral("Usage: tool [options] [FILE...]\n"
                                              "Does a thing.\n"
                                              "\n"
                                              "Options:\n"
                                              "  -h, --help  Help.\n"
                                              "  --version   Version.\n"
                                              "  --one <N>   Takes one.\n"
                                              "  --flag      A switch.\n"
                                              "\n"
                                              "Arguments:\n"
                                              "  files       Files to read.\n"
                                              "\n"
                                              "Files:\n"
                                              "  tool.ini  The settings.\n"
                                              "  a-long-name.csv  Not aligned.\n"));
    // The words that are no option, taken when the table names them.
    EXPECT_EQ(read(table, {QStringLiteral("a.csv"), QStringLiteral("b.csv")}).arguments,
              (QStringList{QStringLiteral("a.csv"), QStringLiteral("b.csv")}));
}

}  // namespace
}  // namespace quvo
