#include "record/record_options.hpp"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "files/atomic_file.hpp"
#include "record/network_loader.hpp"
#include "text/gbk.hpp"
#include "text/numeric_text.hpp"

#ifndef QUVO_VERSION
#define QUVO_VERSION "0"
#endif

namespace quvo::record {

namespace {

constexpr std::array<const char*, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};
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

// Whether a word would be taken for an option: "--no-file", "-h"; not "-5" or "-".
bool looksLikeOption(const QString& word) {
    return word.size() >= 2 && word[0] == QLatin1Char('-') &&
           (word[1] == QLatin1Char('-') || word[1].isLetter());
}

// An option that takes a value, followed by a word that looks like an option ("--port
// --no-file"): the value was left out, and the next option would silently become it. A value
// that does begin with "-" is given as "--note=-draft". The message, or "" when there is none.
QString optionTakenAsValue(const QStringList& arguments, const QList<QCommandLineOption>& options) {
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (word == QLatin1String("--")) {
            return {};
        }
        if (!looksLikeOption(word) || word.contains(QLatin1Char('='))) {
            continue;
        }
        const QString name = word.mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
        for (const QCommandLineOption& option : options) {
            if (!option.valueName().isEmpty() && option.names().contains(name)) {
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

// The first character of `chars` in `text`, named for a message ("a line end", "a comma"); "" when
// there is none.
QString firstOf(const QString& text, std::u16string_view chars) {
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
            default:
                return QStringLiteral("a double quote");
        }
    }
    return {};
}

}  // namespace

int intervalPeriodMs(const QString& seconds) {
    return realToInt(toSingle(textToReal(toGbk(seconds))) * 1000.0);
}

ParsedCommandLine parseCommandLine(const QStringList& arguments) {
    ParsedCommandLine result;
    const QString& name = kName;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Records the meter's readings without a window: one line per record on stdout and the "
        "same records in the day's file, as the window writes it. Choices left out come from "
        "the window's settings file beside the executable."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port number 1 to 20 (mapped through [Ports] of "
                                                 "the settings file, as the window does) or a "
                                                 "device path."),
                                  QStringLiteral("N|PATH"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line rate in bit/s."),
                                  QStringLiteral("RATE"));
    const QCommandLineOption parity(QStringLiteral("parity"),
                                    QStringLiteral("None, Odd, Even, Mark or Space."),
                                    QStringLiteral("PARITY"));
    const QCommandLineOption interval(QStringLiteral("interval"),
                                      QStringLiteral("Seconds between records (default: the "
                                                     "settings file's, else 1)."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption note(QStringLiteral("note"),
                                  QStringLiteral("Text for the records' Note field."),
                                  QStringLiteral("TEXT"));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("Folder for the day's files (default: beside "
                                                   "the executable, as the window)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption noFile(QStringLiteral("no-file"),
                                    QStringLiteral("Write no day's file; print only."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("stdout lines: csv (default) or json."),
                                    QStringLiteral("csv|json"));
    const QCommandLineOption duration(QStringLiteral("duration"),
                                      QStringLiteral("Stop by itself after this many seconds "
                                                     "(default: run until SIGINT or SIGTERM)."),
                                      QStringLiteral("SECONDS"));
    const QCommandLineOption stopIf(
        QStringLiteral("stop-if"),
        QStringLiteral("End the test run when this holds, e.g. 'voltage<3.0' or 'current<50 for "
                       "30s' (repeatable; the first that holds ends it). See docs/runs.md."),
        QStringLiteral("CONDITION"));
    const QCommandLineOption warnIf(
        QStringLiteral("warn-if"),
        QStringLiteral("Warn when this holds, e.g. 'temperature>60' (repeatable; once a crossing, "
                       "again after it was false for its time): an event, a line here; the run "
                       "goes on."),
        QStringLiteral("CONDITION"));
    const QCommandLineOption runName(QStringLiteral("name"),
                                     QStringLiteral("The test run's name in its result file."),
                                     QStringLiteral("TEXT"));
    const QCommandLineOption resultFile(
        QStringLiteral("result"),
        QStringLiteral("The test run's result file (default: QUVO-run-<start>.json in the "
                       "folder of the day's files)."),
        QStringLiteral("FILE"));
    const QCommandLineOption onStop(
        QStringLiteral("on-stop"),
        QStringLiteral("At the run's end, start PROGRAM with the result file's path as its only "
                       "argument (no shell), on its own; its exit status is said when it ends "
                       "within the recorder's stop, and it is never waited for longer."),
        QStringLiteral("PROGRAM"));
    const QCommandLineOption mqtt(
        QStringLiteral("mqtt"),
        QStringLiteral("Publish to this MQTT broker: mqtt://HOST[:PORT]/"
                       "PREFIX or mqtts://HOST[:PORT]/PREFIX (records on PREFIX/record, "
                       "QoS 1, kept while the broker is away)."),
        QStringLiteral("URL"));
    const QCommandLineOption mqttCaFile(QStringLiteral("mqtt-cafile"),
                                        QStringLiteral("Certificate authority for an mqtts:// "
                                                       "broker (default: the system's)."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption mqttUser(QStringLiteral("mqtt-user"),
                                      QStringLiteral("User name at the broker."),
                                      QStringLiteral("NAME"));
    const QCommandLineOption mqttPasswordFile(
        QStringLiteral("mqtt-password-file"),
        QStringLiteral("The broker password: this file's first line (the file must not be "
                       "readable by group or others)."),
        QStringLiteral("FILE"));
    const QCommandLineOption mqttDiscovery(
        QStringLiteral("mqtt-discovery"),
        QStringLiteral("Publish Home Assistant discovery configs for the meter's sensors."));
    const QCommandLineOption mqttQueueMb(
        QStringLiteral("mqtt-queue-mb"),
        QStringLiteral("Memory for the messages that wait while the broker is away, in MiB "
                       "(default 64: more than a day of records at 0.1 s)."),
        QStringLiteral("MB"));
    const QCommandLineOption http(QStringLiteral("http"),
                                  QStringLiteral("Serve the live page, /api/latest and /metrics "
                                                 "on [ADDRESS:]PORT (loopback unless an address "
                                                 "is given)."),
                                  QStringLiteral("ADDR:PORT"));
    const QCommandLineOption httpHost(
        QStringLiteral("http-host"),
        QStringLiteral("A name the live page and the metrics may be asked by, besides the "
                       "listening address and localhost (repeatable; other names get 421)."),
        QStringLiteral("NAME"));
    const QList<QCommandLineOption> options{
        help,     version,          port,          baud,        parity,   interval,
        note,     folder,           noFile,        format,      duration, stopIf,
        warnIf,   runName,          resultFile,    onStop,      mqtt,     mqttCaFile,
        mqttUser, mqttPasswordFile, mqttDiscovery, mqttQueueMb, http,     httpHost};
    parser.addOptions(options);

    const auto fail = [&](const QString& message) {
        result.exitCode = 2;
        result.error = name + QStringLiteral(": ") + message;
        return result;
    };

    if (const QString taken = optionTakenAsValue(arguments, options); !taken.isEmpty()) {
        return fail(taken);
    }
    if (!parser.parse(arguments)) {
        return fail(parser.errorText());
    }
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.output = parser.helpText().replace(
            QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: ") + name);
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.output =
            name + QStringLiteral(" ") + QStringLiteral(QUVO_VERSION) + QLatin1Char('\n');
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("unexpected argument '%1'")
                        .arg(parser.positionalArguments().constFirst()));
    }

    RecordConfig& config = result.config;
    if (parser.isSet(port)) {
        const QString value = parser.value(port);
        if (allDigits(value)) {
            const int number = value.size() <= 3 ? value.toInt() : 0;
            if (number < 1 || number > kLastPortNumber) {
                return fail(QStringLiteral("--port: '%1' is not a port number from 1 to %2 "
                                           "(or give a device path)")
                                .arg(value)
                                .arg(kLastPortNumber));
            }
            config.portNumber = number;
        } else if (value.isEmpty()) {
            return fail(QStringLiteral("--port: empty"));
        } else {
            config.devicePath = value;
        }
    }
    if (parser.isSet(baud)) {
        const QString value = parser.value(baud);
        bool ok = false;
        const int rate = value.toInt(&ok);
        if (!allDigits(value) || !ok || rate <= 0) {
            return fail(QStringLiteral("--baud: '%1' is not a line rate in bit/s").arg(value));
        }
        config.baud = value;
    }
    if (parser.isSet(parity)) {
        const QString value = parser.value(parity);
        for (std::size_t k = 0; k < kParityNames.size(); ++k) {
            if (value.compare(QLatin1String(kParityNames[k]), Qt::CaseInsensitive) == 0) {
                config.parity = static_cast<int>(k);
            }
        }
        if (!config.parity) {
            return fail(
                QStringLiteral("--parity: '%1' is not None, Odd, Even, Mark or Space").arg(value));
        }
    }
    if (parser.isSet(interval)) {
        const QString value = parser.value(interval);
        const std::optional<double> seconds = plainNumber(value);
        if (!seconds) {
            return fail(QStringLiteral("--interval: '%1' is not a number of seconds").arg(value));
        }
        if (*seconds <= 0 || intervalPeriodMs(value) <= 0) {
            return fail(QStringLiteral("--interval: '%1' gives no logging tick (from 0.001 to "
                                       "2147483 seconds)")
                            .arg(value));
        }
        config.interval = value.trimmed();
    }
    if (parser.isSet(note)) {
        config.note = parser.value(note);
        // Records are not quoted: a line end would break the record, a comma or a double quote
        // its columns for every reader.
        if (const QString bad = firstOf(*config.note, u"\r\n,\""); !bad.isEmpty()) {
            return fail(QStringLiteral("--note: %1 would break the records of the day's file "
                                       "(they are not quoted)")
                            .arg(bad));
        }
    }
    if (parser.isSet(folder)) {
        config.folder = parser.value(folder);
        if (config.folder.isEmpty()) {
            return fail(QStringLiteral("--folder: empty"));
        }
    }
    config.writeFile = !parser.isSet(noFile);
    if (parser.isSet(format)) {
        const QString value = parser.value(format);
        if (value.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0) {
            config.format = OutputFormat::Csv;
        } else if (value.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) {
            config.format = OutputFormat::Json;
        } else {
            return fail(QStringLiteral("--format: '%1' is not csv or json").arg(value));
        }
    }
    if (parser.isSet(duration)) {
        const QString value = parser.value(duration);
        const std::optional<double> seconds = plainNumber(value);
        // A year is more than any bench run; beyond it the milliseconds would not fit.
        constexpr double kLongest = 366.0 * 24 * 3600;
        if (!seconds || *seconds <= 0 || *seconds > kLongest) {
            return fail(
                QStringLiteral("--duration: '%1' is not a number of seconds above 0").arg(value));
        }
        // The recorder counts in milliseconds; less than half of one would be no time at all.
        const long long msecs = std::llround(*seconds * 1000.0);
        if (msecs < 1) {
            return fail(QStringLiteral("--duration: '%1' is less than a millisecond").arg(value));
        }
        config.duration = std::chrono::milliseconds(msecs);
    }
    for (const QString& text : parser.values(stopIf)) {
        const run::ParsedCondition parsed = run::parseCondition(text);
        if (!parsed.condition) {
            return fail(QStringLiteral("--stop-if ") + parsed.error.describe(text));
        }
        config.stopIf.push_back(*parsed.condition);
    }
    for (const QString& text : parser.values(warnIf)) {
        const run::ParsedCondition parsed = run::parseCondition(text);
        if (!parsed.condition) {
            return fail(QStringLiteral("--warn-if ") + parsed.error.describe(text));
        }
        config.warnIf.push_back(*parsed.condition);
    }
    if (parser.isSet(runName)) {
        config.runName = parser.value(runName);
        // The name stands on one line wherever it goes: the events, the result, the messages.
        if (const QString bad = firstOf(*config.runName, u"\r\n"); !bad.isEmpty()) {
            return fail(QStringLiteral("--name: %1 has no place in a run's name").arg(bad));
        }
    }
    if (parser.isSet(resultFile)) {
        const QString value = parser.value(resultFile);
        if (value.isEmpty()) {
            return fail(QStringLiteral("--result: empty"));
        }
        // Checked now rather than at the end of a long run, and written where it was checked.
        config.resultPath = QFileInfo(value).absoluteFilePath();
        if (const WriteOutcome can = checkReplaceable(config.resultPath); !can.written) {
            return fail(QStringLiteral("--result %1: cannot be written: %2").arg(value, can.error));
        }
    }
    if (parser.isSet(onStop)) {
        config.onStop = parser.value(onStop);
        if (config.onStop.isEmpty()) {
            return fail(QStringLiteral("--on-stop: empty"));
        }
    }

    net::NetArguments network;
    if (parser.isSet(mqtt)) {
#ifndef QUVO_HAVE_MQTT
        return fail(
            QStringLiteral("--mqtt: this quvo-record was built without MQTT "
                           "(libmosquitto-dev was missing)"));
#endif
        network.mqtt = parser.value(mqtt);
        if (parser.isSet(mqttCaFile)) {
            network.mqttCaFile = parser.value(mqttCaFile);
        }
        network.mqttUser = parser.value(mqttUser);
        if (parser.isSet(mqttPasswordFile)) {
            network.mqttPasswordFile = parser.value(mqttPasswordFile);
        }
        network.mqttDiscovery = parser.isSet(mqttDiscovery);
        if (parser.isSet(mqttQueueMb)) {
            network.mqttQueueMb = parser.value(mqttQueueMb);
        }
    } else {
        for (const QCommandLineOption* needsBroker :
             {&mqttCaFile, &mqttUser, &mqttPasswordFile, &mqttDiscovery, &mqttQueueMb}) {
            if (parser.isSet(*needsBroker)) {
                return fail(
                    QStringLiteral("--%1: give --mqtt too").arg(needsBroker->names().first()));
            }
        }
    }
    if (parser.isSet(http)) {
#ifndef QUVO_HAVE_HTTP
        return fail(
            QStringLiteral("--http: this quvo-record was built without its web server "
                           "(qt6-httpserver-dev was missing)"));
#endif
        network.http = parser.value(http);
        network.httpHosts = parser.values(httpHost);
    } else if (parser.isSet(httpHost)) {
        return fail(QStringLiteral("--http-host: give --http too"));
    }
    if (network.mqtt || network.http) {
        // Only now the network libraries: a recorder without these options never maps them.
        QString loadError;
        const net::NetworkModule* module = loadNetworkModule(loadError);
        if (module == nullptr) {
            return fail(
                QStringLiteral("--%1: %2")
                    .arg(network.mqtt ? QLatin1String("mqtt") : QLatin1String("http"), loadError));
        }
        if (const std::optional<QString> error = module->configure(network, config.network)) {
            return fail(*error);
        }
        config.networkModule = module;
    }
    return result;
}

}  // namespace quvo::record
