#include "text/option_table.hpp"

#include <QCommandLineParser>

namespace quvo {

namespace {

// Whether a word would be taken for an option: "--no-file", "-h"; not "-5" or "-".
bool looksLikeOption(const QString& word) {
    return word.size() >= 2 && word[0] == QLatin1Char('-') &&
           (word[1] == QLatin1Char('-') || word[1].isLetter());
}

// An option that takes a value, followed by a word that looks like an option ("--port
// --no-file"): the value was left out, and the next option would silently become it. A value
// that does begin with "-" is given as "--note=-draft". The message, or "" when there is none.
QString optionTakenAsValue(const OptionTable& table, const QStringList& arguments) {
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) {
            return {};
        }
        if (!looksLikeOption(word) || word.contains(QLatin1Char('='))) {
            continue;
        }
        const QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        for (const OptionRow& row : table.rows) {
            if (!row.valueName.isEmpty() && row.names.contains(name)) {
                if (looksLikeOption(arguments[i + 1])) {
                    return QStringLiteral(
                               "%1 needs a value, not the option '%2' (a value that "
                               "begins with '-' is given as %1=VALUE)")
                        .arg(word, arguments[i + 1]);
                }
                ++i;  // the value, whatever it is
                break;
            }
        }
    }
    return {};
}

QList<QCommandLineOption> parserOptions(const OptionTable& table) {
    QList<QCommandLineOption> options;
    for (const OptionRow& row : table.rows) {
        options.append(QCommandLineOption(row.names, row.help, row.valueName));
    }
    return options;
}

void describe(QCommandLineParser& parser, const OptionTable& table) {
    if (table.singleDashLongOptions) {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }
    parser.setApplicationDescription(table.description);
    parser.addOptions(parserOptions(table));
    if (!table.argumentsName.isEmpty()) {
        parser.addPositionalArgument(table.argumentsName, table.argumentsHelp,
                                     table.argumentsSyntax);
    }
}

}  // namespace

QString helpText(const OptionTable& table) {
    QCommandLineParser parser;
    describe(parser, table);
    QString text = parser.helpText();
    // Qt names the executable as it was started (or not at all before the application exists):
    // the usage line names the program.
    QString usage = QStringLiteral("Usage: ") + table.program;
    if (!table.rows.empty()) {
        usage += QStringLiteral(" [options]");
    }
    if (!table.argumentsName.isEmpty()) {
        usage += QLatin1Char(' ') +
                 (table.argumentsSyntax.isEmpty() ? table.argumentsName : table.argumentsSyntax);
    }
    text.replace(0, text.indexOf(QLatin1Char('\n')), usage);
    for (const HelpSection& section : table.sections) {
        text += QLatin1Char('\n') + section.title + QStringLiteral(":\n");
        for (const auto& [term, entry] : section.entries) {
            text += QStringLiteral("  ") + term + QStringLiteral("  ") + entry + QLatin1Char('\n');
        }
    }
    return text;
}

OptionsRead readOptions(const OptionTable& table, const QStringList& arguments) {
    OptionsRead read;
    if (table.refuseOptionAsValue) {
        read.error = optionTakenAsValue(table, arguments);
        if (!read.error.isEmpty()) {
            return read;
        }
    }
    QCommandLineParser parser;
    describe(parser, table);
    if (!parser.parse(arguments)) {
        read.error = parser.errorText();
        return read;
    }
    for (const OptionRow& row : table.rows) {
        if ((row.showsHelp || row.answer) && parser.isSet(row.names.constFirst())) {
            read.answer = row.showsHelp ? helpText(table) : row.answer();
            return read;
        }
    }
    read.arguments = parser.positionalArguments();
    if (table.argumentsName.isEmpty() && !read.arguments.isEmpty()) {
        read.error = QStringLiteral("unexpected argument '%1'").arg(read.arguments.constFirst());
        return read;
    }
    for (const OptionRow& row : table.rows) {
        const QString& name = row.names.constFirst();
        if (!parser.isSet(name)) {
            continue;
        }
        read.given.append(name);
        if (!row.apply) {
            continue;
        }
        const QStringList values = row.valueName.isEmpty() ? QStringList{QString()}
                                   : row.repeatable        ? parser.values(name)
                                                           : QStringList{parser.value(name)};
        for (const QString& value : values) {
            read.error = row.apply(value);
            if (!read.error.isEmpty()) {
                return read;
            }
        }
    }
    return read;
}

}  // namespace quvo
