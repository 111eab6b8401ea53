/*
 * Turns the recorder's argument list into a RecordConfig and, as a second step, has the network
 * module read what was gathered for it. A table of rows pairs option names with handlers; a
 * handler checks its text, writes the config, and returns an empty string for accepted or the
 * message for refused. parseCommandLine runs that table and turns the outcome into an exit code
 * with text for stdout or stderr. The handlers hold references into the config, so the table must
 * not outlive it. loadNetwork comes afterwards, because it works from the arguments the handlers
 * stored.
 */
#include "record/record_options.hpp"

#include <QFileInfo>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "files/atomic_file.hpp"
#include "record/network_loader.hpp"
#include "text/gbk.hpp"
#include "text/numeric_text.hpp"
#include "text/option_table.hpp"

#ifndef QUVO_VERSION
// Used when the build defines no version: --version then prints "quvo-record 0".
#define QUVO_VERSION "0"
#endif

namespace quvo::record {

namespace {

// The index is the value stored in config.parity, so the order has to stay the one the header
// gives: 0 None to 4 Space.
constexpr std::array<const char*, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};
// The help text of --port spells out "1 to 20" by itself, so a new limit has to be changed there
// too.
constexpr int kLastPortNumber = 20;  // the window's port list

// The name in every message, whatever the executable is called.
const QString kName = QStringLiteral("quvo-record");

// A plain decimal number: what a user types, nothing the C library would also take ("inf",
// "0x10", "1e400").
std::optional<double> plainNumber(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool allDigits(const QString& text) {
    // Without this an empty text would pass, as the loop below would find nothing to object to.
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar ch : text) {
        // Compared with the ASCII digits, so a sign, a blank or a digit of another script fails,
        // though toInt takes a sign and surrounding blanks.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// The first character of `chars` in `text`, named for a message ("a line end", "a comma"); "" when
// there is none.
QString firstOf(const QString& text, std::u16string_view chars) {
    // Walks the text, not the set, so the message names what comes first in the text: "a,b"
    // followed by a line end gives "a comma".
    for (const QChar ch : text) {
        if (chars.find(ch.unicode()) == std::u16string_view::npos) {
            continue;
        }
        switch (ch.unicode()) {
            case u'\r':
            case u'\n':
                return QStringLiteral("a line end");
            case u',':
                return QStringLiteral("a comma");
            // The callers' sets hold line ends, the comma and the double quote, so only the quote
            // gets here. A further character in a set needs a case of its own, or it would be
            // called a double quote.
            default:
                return QStringLiteral("a double quote");
        }
    }
    return {};
}

}  // namespace

int intervalPeriodMs(const QString& seconds) {
    // The recorder puts the text of its interval box through this same function, so the check in
    // intervalOption and the period the recorder works with cannot drift apart.
    return realToInt(toSingle(textToReal(toGbk(seconds))) * 1000.0);
}

namespace {

// Digits alone are always taken as a port number, anything else that is not empty as a path. A
// device file named "7" therefore has to be given as "./7".
QString portOption(RecordConfig& config, const QString& value) {
    if (allDigits(value)) {
        // More than three digits count as 0 and fail the range test, so a long run of digits is
        // refused without being converted. "005" is still port 5, "0005" is refused.
        const int number = value.size() <= 3 ? value.toInt() : 0;
        if (number < 1 || number > kLastPortNumber) {
            return QStringLiteral(
                       "--port: '%1' is not a port number from 1 to %2 (or give a "
                       "device path)")
                .arg(value)
                .arg(kLastPortNumber);
        }
        config.portNumber = number;
    } else if (value.isEmpty()) {
        return QStringLiteral("--port: empty");
    } else {
        // Whether the device exists is not looked at here: the recorder finds out when it
        // connects, and may wait for it.
        config.devicePath = value;
    }
    return {};
}

QString baudOption(RecordConfig& config, const QString& value) {
    bool ok = false;
    const int rate = value.toInt(&ok);
    // Three tests for three kinds of text: allDigits refuses "+9600" and " 9600", which toInt
    // would take; ok is false above 2147483647; and "0" passes both, so the rate itself is tested
    // as well.
    if (!allDigits(value) || !ok || rate <= 0) {
        return QStringLiteral("--baud: '%1' is not a line rate in bit/s").arg(value);
    }
    // The text is kept rather than the number, because the recorder types it into the baud rate
    // box.
    config.baud = value;
    return {};
}

QString parityOption(RecordConfig& config, const QString& value) {
    for (std::size_t k = 0; k < kParityNames.size(); ++k) {
        if (value.compare(QLatin1String(kParityNames[k]), Qt::CaseInsensitive) == 0) {
            config.parity = static_cast<int>(k);
        }
    }
    // Parity is unset in a fresh config, so still unset after the loop means that no name matched;
    // "odd" in any case of letters has set 1 by now.
    if (!config.parity) {
        return QStringLiteral("--parity: '%1' is not None, Odd, Even, Mark or Space").arg(value);
    }
    return {};
}

QString intervalOption(RecordConfig& config, const QString& value) {
    const std::optional<double> seconds = plainNumber(value);
    if (!seconds) {
        return QStringLiteral("--interval: '%1' is not a number of seconds").arg(value);
    }
    // A number above 0 can still give no tick: 0.0001 seconds is a tenth of a millisecond. The
    // period is therefore computed here as the recorder will compute it.
    if (*seconds <= 0 || intervalPeriodMs(value) <= 0) {
        return QStringLiteral(
                   "--interval: '%1' gives no logging tick (from 0.001 to 2147483 "
                   "seconds)")
            .arg(value);
    }
    // Stored as text, since the recorder edits it into the interval box and derives the period
    // from there.
    config.interval = value.trimmed();
    return {};
}

QString noteOption(RecordConfig& config, const QString& value) {
    // Stored before the check, so after a refusal the config holds the refused text; a caller has
    // to look at exitCode first. An empty note is accepted and still replaces the stored one,
    // because the recorder asks only whether a note was set.
    config.note = value;
    // Records are not quoted: a line end would break the record, a comma or a double quote its
    // columns for every reader.
    if (const QString bad = firstOf(value, u"\r\n,\""); !bad.isEmpty()) {
        return QStringLiteral(
                   "--note: %1 would break the records of the day's file (they are "
                   "not quoted)")
            .arg(bad);
    }
    return {};
}

QString formatOption(RecordConfig& config, const QString& value) {
    if (value.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
        config.format = OutputFormat::Csv;
    } else if (value.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) {
        config.format = OutputFormat::Json;
    } else {
        return QStringLiteral("--format: '%1' is not csv or json").arg(value);
    }
    return {};
}

QString durationOption(RecordConfig& config, const QString& value) {
    const std::optional<double> seconds = plainNumber(value);
    // A year is more than any bench run; beyond it the milliseconds would not fit.
    constexpr double kLongest = 366.0 * 24 * 3600;
    // The limit is 31,622,400 seconds, itself still allowed. It is tested before the rounding
    // below, as llround has no defined result for a value that does not fit its type.
    if (!seconds || *seconds <= 0 || *seconds > kLongest) {
        return QStringLiteral("--duration: '%1' is not a number of seconds above 0").arg(value);
    }
    // The recorder counts in milliseconds; less than half of one would be no time at all.
    const long long msecs = std::llround(*seconds * 1000.0);
    // llround takes halves away from zero: 0.0005 seconds becomes 1 ms and passes, 0.0004 becomes
    // 0 and is refused here, although it is above 0.
    if (msecs < 1) {
        return QStringLiteral("--duration: '%1' is less than a millisecond").arg(value);
    }
    config.duration = std::chrono::milliseconds(msecs);
    return {};
}

QString conditionOption(std::vector<run::Condition>& conditions, const char* option,
                        const QString& text) {
    const run::ParsedCondition parsed = run::parseCondition(text);
    if (!parsed.condition) {
        return QLatin1String(option) + QLatin1Char(' ') + parsed.error.describe(text);
    }
    // Appended, so repeated options add up in the order they are handled. The list is a parameter
    // because --stop-if and --warn-if share this function.
    conditions.push_back(*parsed.condition);
    return {};
}

QString resultOption(RecordConfig& config, const QString& value) {
    if (value.isEmpty()) {
        return QStringLiteral("--result: empty");
    }
    // Checked now rather than at the end of a long run, and written where it was checked.
    config.resultPath = QFileInfo(value).absoluteFilePath();
    if (const WriteOutcome can = checkReplaceable(config.resultPath); !can.written) {
        // Both texts go into one arg call, which fills the places in a single pass: a "%2" inside
        // the typed path stays as it is. Chained calls would replace it with the error.
        return QStringLiteral("--result %1: cannot be written: %2").arg(value, can.error);
    }
    return {};
}

// The text of an option that may not be empty.
std::function<QString(const QString&)> storeNotEmpty(QString& target, const char* option) {
    // Holds a reference to the target and the bare pointer to the option's name, so the target has
    // to live as long as the function does, and the name should be a literal.
    return [&target, option](const QString& value) {
        target = value;
        return value.isEmpty() ? QLatin1String(option) + QStringLiteral(": empty") : QString();
    };
}

// An option of the broker's, which means nothing without --mqtt (given before it in the table).
std::function<QString(const QString&)> forBroker(const net::NetArguments& network,
                                                 const char* option,
                                                 std::function<void(const QString&)> keep) {
    // The network arguments are captured by reference because the table is built before an option
    // is read: the test has to see mqtt as it stands when the handler runs, and a copy would show
    // it unset for good.
    return [&network, option, keep = std::move(keep)](const QString& value) {
        if (!network.mqtt) {
            return QStringLiteral("%1: give --mqtt too").arg(QLatin1String(option));
        }
        // keep returns nothing, so a value cannot be refused at this point; the text is stored as
        // typed for the module's configure to read.
        keep(value);
        return QString();
    };
}

// The recorder's options, in the order of its help, each applied to `config` when given.
OptionTable recordOptions(RecordConfig& config) {
    net::NetArguments& network = config.networkArguments;
    // Fits a function that takes the config to the one-argument form of a handler. The inner
    // lambda copies the function pointer, as the parameter is gone once this returns; config still
    // means the caller's object.
    const auto on = [&config](QString (*option)(RecordConfig&, const QString&)) {
        return [&config, option](const QString& value) { return option(config, value); };
    };
    OptionTable table;
    table.program = kName;
    table.description = QStringLiteral(
        "Records the meter's readings without a window: one line per record on stdout and the "
        "same records in the day's file, as the window writes it. Choices left out come from "
        "the window's settings file beside the executable.");
    table.singleDashLongOptions = true;
    table.refuseOptionAsValue = true;
    OptionRow help{{QStringLiteral("h"), QStringLiteral("help")},
                   {},
                   QStringLiteral("Show this help and exit.")};
    help.showsHelp = true;
    OptionRow version{
        {QStringLiteral("version")}, {}, QStringLiteral("Show the version and exit.")};
    version.answer = [] {
        return kName + QStringLiteral(" ") + QStringLiteral(QUVO_VERSION) + QLatin1Char('\n');
    };
    // The closing true stands in the rows whose help says repeatable, here and for --warn-if and
    // --http-host: their handlers add to a list, where the others set one value.
    OptionRow stopIf{
        {QStringLiteral("stop-if")},
        QStringLiteral("CONDITION"),
        QStringLiteral("End the test run when this holds, e.g. 'voltage<3.0' or 'current<50 for "
                       "30s' (repeatable; the first that holds ends it). See docs/runs.md."),
        [&config](const QString& text) {
            return conditionOption(config.stopIf, "--stop-if", text);
        },
        true};
    OptionRow warnIf{
        {QStringLiteral("warn-if")},
        QStringLiteral("CONDITION"),
        QStringLiteral("Warn when this holds, e.g. 'temperature>60' (repeatable; once a crossing, "
                       "again after it was false for its time): an event, a line here; the run "
                       "goes on."),
        [&config](const QString& text) {
            return conditionOption(config.warnIf, "--warn-if", text);
        },
        true};
    OptionRow httpHost{
        {QStringLiteral("http-host")},
        QStringLiteral("NAME"),
        QStringLiteral("A name the live page and the metrics may be asked by, besides the "
                       "listening address and localhost (repeatable; other names get 421)."),
        [&network](const QString& name) {
            // Needs network.http to be set already, which is why this row is placed after the one
            // for --http.
            if (!network.http) {
                return QStringLiteral("--http-host: give --http too");
            }
            network.httpHosts.append(name);
            return QString();
        },
        true};
    // The order is more than the help's: the mqtt-... rows test network.mqtt and http-host tests
    // network.http, so --mqtt and --http have to stand before them.
    table.rows = {
        help,
        version,
        {{QStringLiteral("port")},
         QStringLiteral("N|PATH"),
         QStringLiteral("Port number 1 to 20 (mapped through [Ports] of the settings file, as the "
                        "window does) or a device path."),
         on(portOption)},
        {{QStringLiteral("baud")},
         QStringLiteral("RATE"),
         QStringLiteral("Line rate in bit/s."),
         on(baudOption)},
        {{QStringLiteral("parity")},
         QStringLiteral("PARITY"),
         QStringLiteral("None, Odd, Even, Mark or Space."),
         on(parityOption)},
        {{QStringLiteral("interval")},
         QStringLiteral("SECONDS"),
         QStringLiteral("Seconds between records (default: the settings file's, else 1)."),
         on(intervalOption)},
        {{QStringLiteral("note")},
         QStringLiteral("TEXT"),
         QStringLiteral("Text for the records' Note field."),
         on(noteOption)},
        {{QStringLiteral("folder")},
         QStringLiteral("DIR"),
         QStringLiteral("Folder for the day's files (default: beside the executable, as the "
                        "window)."),
         storeNotEmpty(config.folder, "--folder")},
        {{QStringLiteral("no-file")},
         {},
         QStringLiteral("Write no day's file; print only."),
         [&config](const QString&) {
             // The folder can still matter after this: a test run without --result puts its result
             // file there, and the recorder checks for that at the start.
             config.writeFile = false;
             return QString();
         }},
        {{QStringLiteral("format")},
         QStringLiteral("csv|json"),
         QStringLiteral("stdout lines: csv (default) or json."),
         on(formatOption)},
        {{QStringLiteral("duration")},
         QStringLiteral("SECONDS"),
         QStringLiteral("Stop by itself after this many seconds (default: run until SIGINT or "
                        "SIGTERM)."),
         on(durationOption)},
        stopIf,
        warnIf,
        {{QStringLiteral("name")},
         QStringLiteral("TEXT"),
         QStringLiteral("The test run's name in its result file."),
         [&config](const QString& value) {
             // Even an empty name makes this a test run, since testRun() asks only whether a name
             // was set. Unlike a note, a name may hold commas and double quotes.
             config.runName = value;
             // The name stands on one line wherever it goes: the events, the result, the
             // messages.
             if (const QString bad = firstOf(value, u"\r\n"); !bad.isEmpty()) {
                 return QStringLiteral("--name: %1 has no place in a run's name").arg(bad);
             }
             return QString();
         }},
        {{QStringLiteral("result")},
         QStringLiteral("FILE"),
         QStringLiteral("The test run's result file (default: QUVO-run-<start>.json in the folder "
                        "of the day's files)."),
         on(resultOption)},
        {{QStringLiteral("on-stop")},
         QStringLiteral("PROGRAM"),
         QStringLiteral("At the run's end, start PROGRAM with the result file's path as its only "
                        "argument (no shell), on its own; its exit status is said when it ends "
                        "within the recorder's stop, and it is never waited for longer."),
         storeNotEmpty(config.onStop, "--on-stop")},
        {{QStringLiteral("mqtt")},
         QStringLiteral("URL"),
         QStringLiteral("Publish to this MQTT broker: mqtt://HOST[:PORT]/PREFIX or "
                        "mqtts://HOST[:PORT]/PREFIX (records on PREFIX/record, QoS 1, kept while "
                        "the broker is away)."),
         [&network](const QString& url) {
#ifndef QUVO_HAVE_MQTT
             (void)network;
             (void)url;
             // The option stays in the table of a build without MQTT, so the user is told the
             // reason. network.mqtt stays unset then, and the broker's other options are refused
             // as well.
             return QStringLiteral(
                 "--mqtt: this quvo-record was built without MQTT "
                 "(libmosquitto-dev was missing)");
#else
             // The URL is not examined here; configure gets it in loadNetwork, and its complaint
             // comes back from there.
             network.mqtt = url;
             return QString();
#endif
         }},
        {{QStringLiteral("mqtt-cafile")},
         QStringLiteral("FILE"),
         QStringLiteral("Certificate authority for an mqtts:// broker (default: the system's)."),
         forBroker(network, "--mqtt-cafile",
                   [&network](const QString& file) { network.mqttCaFile = file; })},
        {{QStringLiteral("mqtt-user")},
         QStringLiteral("NAME"),
         QStringLiteral("User name at the broker."),
         forBroker(network, "--mqtt-user",
                   [&network](const QString& name) { network.mqttUser = name; })},
        {{QStringLiteral("mqtt-password-file")},
         QStringLiteral("FILE"),
         QStringLiteral("The broker password: this file's first line (the file must not be "
                        "readable by group or others)."),
         forBroker(network, "--mqtt-password-file",
                   [&network](const QString& file) { network.mqttPasswordFile = file; })},
        {{QStringLiteral("mqtt-discovery")},
         {},
         QStringLiteral("Publish Home Assistant discovery configs for the meter's sensors."),
         forBroker(network, "--mqtt-discovery",
                   [&network](const QString&) { network.mqttDiscovery = true; })},
        {{QStringLiteral("mqtt-queue-mb")},
         QStringLiteral("MB"),
         QStringLiteral("Memory for the messages that wait while the broker is away, in MiB "
                        "(default 64: more than a day of records at 0.1 s)."),
         forBroker(network, "--mqtt-queue-mb",
                   [&network](const QString& mb) { network.mqttQueueMb = mb; })},
        {{QStringLiteral("http")},
         QStringLiteral("ADDR:PORT"),
         QStringLiteral("Serve the live page, /api/latest and /metrics on [ADDRESS:]PORT "
                        "(loopback unless an address is given)."),
         [&network](const QString& address) {
#ifndef QUVO_HAVE_HTTP
             (void)network;
             (void)address;
             return QStringLiteral(
                 "--http: this quvo-record was built without its web server "
                 "(qt6-httpserver-dev was missing)");
#else
             network.http = address;
             return QString();
#endif
         }},
        httpHost,
    };
    return table;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    ParsedCommandLine result;
    // The table is a temporary that ends with this statement, so none of its references into
    // result.config is left when result is returned.
    const OptionsRead read = readOptions(recordOptions(result.config), arguments);
    // An answer goes before an error: with both present the exit code would be 0. With neither,
    // exitCode stays unset, which tells the caller to go on.
    if (read.answer) {
        result.exitCode = 0;
        result.output = *read.answer;
    } else if (!read.error.isEmpty()) {
        result.exitCode = 2;
        result.error = kName + QStringLiteral(": ") + read.error;
    }
    return result;
}

// A returned text means failure and nullopt means success, also when there was nothing to load.
std::optional<QString> loadNetwork(RecordConfig& config) {
    const net::NetArguments& network = config.networkArguments;
    if (!network.mqtt && !network.http) {
        return std::nullopt;
    }
    const auto fail = [](const QString& message) { return kName + QStringLiteral(": ") + message; };
    QString loadError;
    const net::NetworkModule* module = loadNetworkModule(loadError);
    if (module == nullptr) {
        // The message names one option even when both were given: --mqtt if it is there, otherwise
        // --http.
        return fail(
            QStringLiteral("--%1: %2")
                .arg(network.mqtt ? QLatin1String("mqtt") : QLatin1String("http"), loadError));
    }
    if (const std::optional<QString> error = module->configure(network, config.network)) {
        return fail(*error);
    }
    // Set only after configure has accepted the arguments, so a module pointer in the config also
    // says that config.network was filled from them. On either failure above it stays null.
    config.networkModule = module;
    return std::nullopt;
}

}  // namespace quvo::record
