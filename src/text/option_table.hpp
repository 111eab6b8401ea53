#pragma once
// A program's command line described once, as a table of options: each row's names, the value it
// takes, its help and what it does with what was given. One loop reads the arguments against the
// table and the same table writes --help, from which the manual page is made, so the three never
// differ.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quvo {

struct OptionRow {
    QStringList names;  // without dashes: {"h", "help"}
    QString valueName;  // empty: a switch, which takes no value
    QString help;
    // Called when the option is given, in the table's order: with its value (the last one given,
    // or each in turn for a repeatable row; "" for a switch). Returns the message for a value
    // that cannot be taken, or "".
    std::function<QString(const QString& value)> apply = {};
    bool repeatable = false;
    // An option that ends the program at once with a text for stdout (exit 0): the help, a
    // version. The first of them given, in the table's order, is answered before any row applies.
    bool showsHelp = false;
    std::function<QString()> answer = {};
};

// A section of its own in --help after the options ("Files:"), its entries as "  term  text".
struct HelpSection {
    QString title;
    std::vector<std::pair<QString, QString>> entries;
};

struct OptionTable {
    QString program;  // in the help's usage line, whatever the executable is called
    QString description;
    std::vector<OptionRow> rows;
    // The words that are no option, as the help shows them; without a name none is taken.
    QString argumentsName;
    QString argumentsHelp;
    QString argumentsSyntax;
    std::vector<HelpSection> sections;
    // "-note" read as "--note" (one dash words are long options, never bundled letters).
    bool singleDashLongOptions = false;
    // A value left out ("--port --no-file") is refused instead of taking the next option as it.
    bool refuseOptionAsValue = false;
};

struct OptionsRead {
    std::optional<QString> answer;  // the help or a version: printed, and the program ends with 0
    QString error;                  // a bad option or value: one line, without the program's name
    QStringList arguments;          // the words that are no option
    QStringList given;              // the first name of each row given
    bool isGiven(const QString& name) const { return given.contains(name); }
};

// Reads `arguments` (the program's name first) against the table: the options' own errors, then
// an answer, then each given row's `apply` in the table's order, stopping at the first message.
OptionsRead readOptions(const OptionTable& table, const QStringList& arguments);

// The --help text of the table, in Qt's layout of a command line's help.
QString helpText(const OptionTable& table);

}  // namespace quvo
