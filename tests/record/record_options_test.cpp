// The recorder's command line: what each option asks for, and the one-line refusals of values
// that cannot work.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "record/record_options.hpp"

namespace quvo::record {
namespace {

using Options = std::vector<const char*>;

// Puts the program's name first, as a real argument list has it, so the tests write the options
// alone. This is only the reading step; the network module is not loaded here.
ParsedCommandLine parse(const Options& options) {
    QStringList arguments{QStringLiteral("quvo-record")};
    for (const char* option : options) {
        arguments.append(QString::fromUtf8(option));
    }
    return parseCommandLine(arguments);
}

// The command line as the recorder takes it: read, then the network module loaded for it.
ParsedCommandLine parseAndLoad(const Options& options) {
    ParsedCommandLine parsed = parse(options);
    // An exit code already set, by a refusal or by --help, means there is no run to load anything
    // for.
    if (!parsed.exitCode) {
        // loadNetwork returns the text of a refusal, or nothing when the run may go on. The
        // refusal is turned into the same exit code 2 and error text as a bad option, so one table
        // can check both.
        if (std::optional<QString> refused = loadNetwork(parsed.config)) {
            parsed.exitCode = 2;
            parsed.error = *refused;
        }
    }
    return parsed;
}

TEST(RecordOptions, EveryOptionLandsInTheConfig) {
    const ParsedCommandLine parsed =
        parse({"--port", "3", "--baud", "9600", "--parity", "mark", "--interval", "0.2", "--note",
               "cell 7; 2 A", "--folder", "/tmp/x", "--no-file", "--format", "json", "--duration",
               "1.5"});
    ASSERT_FALSE(parsed.exitCode) << parsed.error.toStdString();
    const RecordConfig& c = parsed.config;
    // A port given as a number leaves the device path empty.
    EXPECT_EQ(c.portNumber, 3);
    EXPECT_TRUE(c.devicePath.isEmpty());
    // Baud and interval stay as the text that was typed, while parity becomes an index, 3 for
    // "mark", and the duration becomes milliseconds: "1.5" is 1500.
    EXPECT_EQ(c.baud, QStringLiteral("9600"));
    EXPECT_EQ(c.parity, 3);
    EXPECT_EQ(c.interval, QStringLiteral("0.2"));
    EXPECT_EQ(c.note, QStringLiteral("cell 7; 2 A"));
    EXPECT_EQ(c.folder, QStringLiteral("/tmp/x"));
    EXPECT_FALSE(c.writeFile);
    EXPECT_EQ(c.format, OutputFormat::Json);
    EXPECT_EQ(c.duration, std::chrono::milliseconds(1500));
}

TEST(RecordOptions, ARunsNameMayHoldACommaAndItsResultIsFixedWhereItWasChecked) {
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The relative "r.json" is parsed with the temporary folder as the working directory, to show
    // which directory it is resolved against.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const ParsedCommandLine parsed = parse({"--name", "cell 7, 2 A", "--result", "r.json"});
    // Goes back before the checks on the result: a failed ASSERT leaves the test, and the later
    // tests of this process would then run in a folder that has been removed.
    ASSERT_TRUE(QDir::setCurrent(before));
    ASSERT_FALSE(parsed.exitCode) << parsed.error.toStdString();
    EXPECT_EQ(parsed.config.runName, QStringLiteral("cell 7, 2 A"));  // JSON quotes it
    // The path is already absolute, so a later change of the working directory can't move the
    // result.
    EXPECT_EQ(parsed.config.resultPath, QDir(dir.path()).filePath(QStringLiteral("r.json")));
    // Checking that the result can be written must leave nothing behind, hidden files included.
    EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(RecordOptions, LeftOutChoicesStayOpenForTheSettingsFile) {
    const ParsedCommandLine parsed = parse({});
    ASSERT_FALSE(parsed.exitCode);
    const RecordConfig& c = parsed.config;
    // Each of these is an optional. Empty means "not given", which a default filled in at this
    // point would hide from the later step that reads the settings.
    EXPECT_FALSE(c.portNumber || c.baud || c.parity || c.interval || c.note || c.duration);
    EXPECT_TRUE(c.devicePath.isEmpty());
    EXPECT_TRUE(c.folder.isEmpty());
    // Writing the file and the CSV format are not left open: they have fixed defaults.
    EXPECT_TRUE(c.writeFile);
    EXPECT_EQ(c.format, OutputFormat::Csv);
}

TEST(RecordOptions, APortIsANumberOrADevicePath) {
    // 20 is the highest number taken; the table of bad values below refuses 0 and 21.
    EXPECT_EQ(parse({"--port", "20"}).config.portNumber, 20);
    EXPECT_EQ(parse({"--port=/dev/serial/by-id/usb-x"}).config.devicePath,
              QStringLiteral("/dev/serial/by-id/usb-x"));
    // A text that is no number is kept as a device path just as typed, even without a "/dev/" in
    // front.
    EXPECT_EQ(parse({"--port", "ttyUSB0"}).config.devicePath, QStringLiteral("ttyUSB0"));
}

TEST(RecordOptions, HelpAndVersionEndAtOnceWithZero) {
    const ParsedCommandLine help = parse({"--help"});
    // The exit code is an optional: 0 here means "end now with success", while an empty one means
    // "go on and record". Testing it for zero would mix up the two.
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--port", "--baud", "--parity", "--interval", "--note", "--folder",
                               "--no-file", "--format", "--duration", "--version"}) {
        EXPECT_TRUE(help.output.contains(QLatin1String(option))) << option;
    }
    EXPECT_TRUE(help.output.startsWith(QStringLiteral("Usage: quvo-record")));
    const ParsedCommandLine version = parse({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.startsWith(QStringLiteral("quvo-record ")));
}

TEST(RecordOptions, ABadOptionOrValueIsOneLineNamingItAndExitTwo) {
    struct Row {
        Options options;
        const char* named;  // what the message must name
    };
    // The limits follow from whole milliseconds in a signed 32-bit timer. 0.0001 s is 0.1 ms,
    // which leaves no tick; 2147484 s is 2147484000 ms, just above the largest value, 2147483647.
    // A duration of 0.0004 s is likewise under a millisecond.
    const Row rows[] = {
        {{"--bogus"}, "bogus"},
        {{"--interval"}, "--interval"},  // no value
        {{"--interval", "fast"}, "--interval"},
        {{"--interval", "0"}, "--interval"},
        {{"--interval", "-1"}, "--interval"},
        {{"--interval", "0.0001"}, "--interval"},   // under a millisecond: no tick
        {{"--interval", "2147484"}, "--interval"},  // past the timer's range
        {{"--interval", "inf"}, "--interval"},
        {{"--port", "0"}, "--port"},
        {{"--port", "21"}, "--port"},
        {{"--port", ""}, "--port"},
        {{"--baud", "fast"}, "--baud"},
        {{"--baud", "0"}, "--baud"},
        {{"--baud", "-2400"}, "--baud"},
        {{"--parity", "even-ish"}, "--parity"},
        {{"--format", "xml"}, "--format"},
        {{"--duration", "0"}, "--duration"},
        {{"--duration", "0.0004"}, "--duration"},
        {{"--duration", "soon"}, "--duration"},
        {{"--folder", ""}, "--folder"},
        // Values that would break a file: records are not quoted, a name stands on one line.
        {{"--note", "a\r\nb"}, "--note: a line end"},
        {{"--note", "cell 7, 2 A"}, "--note: a comma"},
        {{"--note", "5\" cell"}, "--note: a double quote"},
        {{"--name", "cell\n7"}, "--name: a line end"},
        // A result the run could never write, refused before it starts.
        {{"--result", "/nonexistent/r.json"}, "does not exist"},
        {{"--result", "/proc/r.json"}, "/proc takes no new file"},
        {{"--result", "/proc"}, "--result /proc"},
        {{"stray"}, "stray"},
        // A value left out: the next option is not taken for it.
        {{"--port", "--no-file"}, "--port"},
        {{"--folder", "--format", "json"}, "--folder"},
        {{"-note", "-h"}, "-note"},
        // Refused by the network module before the meter is touched.
        {{"--mqtt", "mqtt://broker/lab/#"}, "--mqtt"},
        {{"--mqtt", "mqtts://broker/x", "--mqtt-cafile", "/nonexistent/lab-ca.pem"},
         "--mqtt-cafile"},
        {{"--http", "broker.lab:80"}, "--http"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.options.empty() ? "" : row.options.front());
        // Takes both steps, since the last rows are well-formed options that only the network
        // module refuses.
        const ParsedCommandLine parsed = parseAndLoad(row.options);
        EXPECT_EQ(parsed.exitCode, 2);
        EXPECT_TRUE(parsed.error.startsWith(QStringLiteral("quvo-record: ")));
        EXPECT_TRUE(parsed.error.contains(QLatin1String(row.named))) << parsed.error.toStdString();
        // The message must stay on one line even when the refused value holds a line end itself,
        // as the --note and --name rows do.
        EXPECT_FALSE(parsed.error.contains(QLatin1Char('\n')));
    }
}

TEST(RecordOptions, TheNetworkOptionsAreReadAndTheModuleLoadedOnlyInTheStepAfter) {
    // Holds broker and listen addresses that are only read: nothing is connected or opened, so the
    // test needs no network.
    ParsedCommandLine parsed =
        parse({"--mqtt", "mqtt://broker.lab/bench-3", "--mqtt-user", "lab", "--mqtt-discovery",
               "--mqtt-queue-mb", "8", "--http", "0.0.0.0:8080", "--http-host", "bench-3.lab",
               "--http-host", "bench-3"});
    ASSERT_FALSE(parsed.exitCode) << parsed.error.toStdString();
    const net::NetArguments& network = parsed.config.networkArguments;
    EXPECT_EQ(network.mqtt, QStringLiteral("mqtt://broker.lab/bench-3"));
    EXPECT_EQ(network.mqttUser, QStringLiteral("lab"));
    EXPECT_TRUE(network.mqttDiscovery);
    EXPECT_EQ(network.mqttQueueMb, QStringLiteral("8"));
    // Options left out stay empty optionals, distinct from ones given as an empty text.
    EXPECT_FALSE(network.mqttCaFile || network.mqttPasswordFile);
    EXPECT_EQ(network.http, QStringLiteral("0.0.0.0:8080"));
    // --http-host may be repeated; the names are collected in the order given, and a later one
    // doesn't replace an earlier one.
    EXPECT_EQ(network.httpHosts,
              (QStringList{QStringLiteral("bench-3.lab"), QStringLiteral("bench-3")}));
    // Still null after parsing, although --mqtt and --http were given: only loadNetwork may set
    // these.
    EXPECT_EQ(parsed.config.networkModule, nullptr);
    EXPECT_EQ(parsed.config.network, nullptr);

    // Without --mqtt or --http the step loads nothing and says nothing.
    ParsedCommandLine plain = parse({"--port", "3"});
    // nullopt means "not refused", not "loaded"; the null module below shows that nothing was
    // loaded.
    EXPECT_EQ(loadNetwork(plain.config), std::nullopt);
    EXPECT_EQ(plain.config.networkModule, nullptr);
}

// With "=" the value is taken whatever it looks like. As a separate word it is taken only if it
// can't be an option: "-" and "-5 V" pass, while the table above has "--port --no-file" refused
// for a missing value.
TEST(RecordOptions, AValueThatBeginsWithADashIsTakenWhenItIsNoOption) {
    EXPECT_EQ(parse({"--note=--draft"}).config.note, QStringLiteral("--draft"));
    EXPECT_EQ(parse({"--note", "-"}).config.note, QStringLiteral("-"));
    EXPECT_EQ(parse({"--note", "-5 V"}).config.note, QStringLiteral("-5 V"));
    // --no-file takes no value, so it must not swallow the option after it.
    EXPECT_EQ(parse({"--no-file", "--note", "x"}).config.note, QStringLiteral("x"));
}

TEST(RecordOptions, IntervalPeriodIsTheIntervalBoxs) {
    EXPECT_EQ(intervalPeriodMs(QStringLiteral("1")), 1000);
    EXPECT_EQ(intervalPeriodMs(QStringLiteral("0.2")), 200);
    // The nearest single-precision number to 2.3 lies just under it, about 2.29999995, and the
    // fraction of a millisecond is cut off, not rounded: 2299, not 2300.
    EXPECT_EQ(intervalPeriodMs(QStringLiteral("2.3")), 2299);  // single precision, as the box
    // A text that is no number gives zero or less, which no valid interval does, so a caller can
    // tell it by the sign. The exact value is left open here.
    EXPECT_LE(intervalPeriodMs(QStringLiteral("abc")), 0);
}

}  // namespace
}  // namespace quvo::record
