// The recorder's command line on any arguments. Parsing never crashes, and:
//   - it ends at once with 0 and some text (help, version), or with 2 and one line on stderr that
//     names the program, or it gives a choice that the recorder can use: a port from 1 to 20 or
//     a device path, a line rate of digits above 0, a parity from the list, an interval that
//     gives a logging tick, a duration above 0, no empty folder, result or command;
//   - a choice it gives, written back as options, parses to the same choice.
//
// Input: arguments separated by line ends; an argument that begins with a byte below 0x20 is one
// of the recorder's options, picked by that byte, with "=" and the rest as its value when there
// is a rest.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "record/record_options.hpp"

namespace {

using quvo::fuzz::require;
using quvo::record::ParsedCommandLine;
using quvo::record::RecordConfig;

// A byte picks its entry by its value modulo 18, so 0x02 and 0x14 both give "--parity". "--port"
// and "--stop-if" stand here twice and so come up more often. Byte 10 is the line end and never
// begins an argument, so "--name" at index 10 is reached by byte 28.
constexpr std::array<const char*, 18> kOptions = {
    "--port",    "--baud",   "--parity",   "--interval", "--note", "--folder",
    "--no-file", "--format", "--duration", "--stop-if",  "--name", "--result",
    "--on-stop", "--help",   "--version",  "-h",         "--port", "--stop-if"};
// Indexed by the parity's number, so the order has to follow that numbering: 0 is "None", 4 is
// "Space".
constexpr std::array<const char*, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};

std::string utf8(const QString& text) {
    return text.toStdString();
}

// Stricter than toInt, which also takes a sign: "+9600" fails here. Only the ten ASCII digits
// count, not the digits of other scripts, and an empty text is no number.
bool allDigits(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Turns a choice back into a command line, the program's name first as in the fuzzed one. What is
// unset or empty is left out, so the second parse has to arrive at the same defaults by itself;
// the format is written whether or not it was given.
QStringList asOptions(const RecordConfig& c) {
    QStringList args{QStringLiteral("quvo-record")};
    // Option and value form one argument, so a value that begins with a dash or holds spaces stays
    // tied to its option.
    const auto add = [&](const char* option, const QString& value) {
        args << QString::fromLatin1(option) + QLatin1Char('=') + value;
    };
    if (c.portNumber) {
        add("--port", QString::number(*c.portNumber));
    } else if (!c.devicePath.isEmpty()) {
        add("--port", c.devicePath);
    }
    if (c.baud) {
        add("--baud", *c.baud);
    }
    if (c.parity) {
        add("--parity", QString::fromLatin1(kParityNames[static_cast<std::size_t>(*c.parity)]));
    }
    if (c.interval) {
        add("--interval", *c.interval);
    }
    // Set but empty differs from unset: an empty note is written as "--note=", since sameConfig
    // tells the two apart.
    if (c.note) {
        add("--note", *c.note);
    }
    if (!c.folder.isEmpty()) {
        add("--folder", c.folder);
    }
    if (!c.writeFile) {
        args << QStringLiteral("--no-file");
    }
    add("--format", c.format == quvo::record::OutputFormat::Json ? QStringLiteral("json")
                                                                 : QStringLiteral("csv"));
    if (c.duration) {
        // The count is in thousandths of a second and the option in seconds; three decimals keep
        // every one of them, so 1500 becomes "1.500" and compares equal after the second parse.
        add("--duration",
            QString::number(static_cast<double>(c.duration->count()) / 1000.0, 'f', 3));
    }
    for (const quvo::run::Condition& condition : c.stopIf) {
        add("--stop-if", condition.text);
    }
    if (c.runName) {
        add("--name", *c.runName);
    }
    if (!c.resultPath.isEmpty()) {
        add("--result", c.resultPath);
    }
    if (!c.onStop.isEmpty()) {
        add("--on-stop", c.onStop);
    }
    return args;
}

// Strict equality over the fields, numbers without a tolerance. Conditions are compared by
// position, so their order counts too, and the sizes are compared first to keep the index valid in
// both lists. A new field of the configuration needs a line both here and in asOptions, or its
// loss goes unnoticed.
bool sameConfig(const RecordConfig& a, const RecordConfig& b) {
    if (a.stopIf.size() != b.stopIf.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.stopIf.size(); ++i) {
        const quvo::run::Condition& x = a.stopIf[i];
        const quvo::run::Condition& y = b.stopIf[i];
        if (x.quantity != y.quantity || x.comparison != y.comparison || x.value != y.value ||
            x.holdSeconds != y.holdSeconds || x.text != y.text) {
            return false;
        }
    }
    return a.portNumber == b.portNumber && a.devicePath == b.devicePath && a.baud == b.baud &&
           a.parity == b.parity && a.interval == b.interval && a.note == b.note &&
           a.folder == b.folder && a.writeFile == b.writeFile && a.format == b.format &&
           a.duration == b.duration && a.runName == b.runName && a.resultPath == b.resultPath &&
           a.onStop == b.onStop;
}

// Has to run before asOptions, which relies on two of these rules: it writes only the number when
// a port number and a path are both set, and it uses the parity as an array index.
void checkUsable(const RecordConfig& c, const std::string& shown) {
    require(!c.portNumber || (*c.portNumber >= 1 && *c.portNumber <= 20),
            "a port number is from 1 to 20", shown);
    require(!(c.portNumber && !c.devicePath.isEmpty()), "a port number or a path, not both", shown);
    // toInt gives 0 for a number too large for an int, so a rate of twenty nines fails here just
    // as "0" does.
    require(!c.baud || (allDigits(*c.baud) && c.baud->toInt() > 0), "a line rate above 0", shown);
    require(!c.parity || (*c.parity >= 0 && *c.parity <= 4), "a parity from the list", shown);
    require(!c.interval || quvo::record::intervalPeriodMs(*c.interval) > 0,
            "an interval gives a logging tick", shown);
    require(!c.duration || c.duration->count() > 0, "a duration above 0", shown);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Static, so that the one application object outlives this call and serves every input. Qt
    // keeps a reference to the argument count, which is why the fuzzer's own variable is passed
    // and not a copy.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    QStringList arguments{QStringLiteral("quvo-record")};
    // A start equal to the size still counts: empty input gives one empty argument, and "a" with a
    // line end gives "a" and an empty one. The program's name is among the 24, so at most 23
    // pieces are used.
    for (std::size_t start = 0; start <= input.size() && arguments.size() < 24;) {
        std::size_t end = input.find('\n', start);
        end = end == std::string_view::npos ? input.size() : end;
        std::string_view piece = input.substr(start, end - start);
        QString argument;
        // Without the cast, a byte from 0x80 up would be negative where char is signed, and would
        // be taken for an option.
        if (!piece.empty() && static_cast<unsigned char>(piece[0]) < 0x20) {
            argument = QString::fromLatin1(
                kOptions[static_cast<unsigned char>(piece[0]) % kOptions.size()]);
            piece.remove_prefix(1);
            // Byte 0x02 followed by "Odd" gives "--parity=Odd"; the byte alone gives "--parity",
            // an option without its value.
            if (!piece.empty()) {
                argument += QLatin1Char('=') +
                            QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
            }
        } else {
            argument = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
        }
        arguments << argument;
        // Steps over the line end. After the last piece this is the size plus one, which ends the
        // loop.
        start = end + 1;
    }
    const std::string shown = utf8(arguments.join(QLatin1Char(' ')));

    const ParsedCommandLine parsed = quvo::record::parseCommandLine(arguments);
    // With an exit code there is no choice to check, so the configuration is not looked at.
    if (parsed.exitCode) {
        require(*parsed.exitCode == 0 || *parsed.exitCode == 2, "exit 0 or 2 at once", shown);
        if (*parsed.exitCode == 0) {
            require(!parsed.output.isEmpty() && parsed.error.isEmpty(),
                    "help and version have their text", shown);
        } else {
            require(parsed.error.startsWith(QStringLiteral("quvo-record: ")) &&
                        !parsed.error.contains(QLatin1Char('\n')),
                    "a bad option: one line that names the program", shown);
        }
        return 0;
    }
    require(parsed.error.isEmpty() && parsed.output.isEmpty(), "a choice prints nothing", shown);
    const RecordConfig& config = parsed.config;
    checkUsable(config, shown);

    const QStringList again = asOptions(config);
    // The second parse reads only what asOptions wrote, so a value that the first parse accepted
    // in some unusual spelling must also be accepted in the form it was stored in.
    const ParsedCommandLine reparsed = quvo::record::parseCommandLine(again);
    require(!reparsed.exitCode, "a choice written back as options parses",
            utf8(again.join(QLatin1Char(' '))) + " -> " + utf8(reparsed.error));
    require(sameConfig(config, reparsed.config), "a choice written back parses to itself",
            utf8(again.join(QLatin1Char(' '))));
    return 0;
}
