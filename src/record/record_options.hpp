#pragma once
// The recorder's command line: the options, their checks, and what they ask for as one plain
// struct. Choices left out keep what the settings file (or the window's design) gives.

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "run/condition.hpp"

#include "net/network_module.hpp"

namespace quvo::record {

enum class OutputFormat { Csv, Json };

struct RecordConfig {
    // --port: a port number (1..20, looked up as the window does) or a device path.
    std::optional<int> portNumber;
    QString devicePath;
    std::optional<QString> baud;      // digits, above 0
    std::optional<int> parity;        // 0 None, 1 Odd, 2 Even, 3 Mark, 4 Space
    std::optional<QString> interval;  // seconds, as typed into the interval box
    std::optional<QString> note;      // the records' Note field instead of the stored one
    QString folder;                   // the day's files; empty: beside the executable
    bool writeFile = true;            // --no-file: stdout only
    OutputFormat format = OutputFormat::Csv;
    std::optional<std::chrono::milliseconds> duration;  // stop by itself after this

    // A test run from the first record on: ended by the first stop condition that holds.
    std::vector<run::Condition> stopIf;
    std::vector<run::Condition> warnIf;  // told as they come to hold; the run goes on
    std::optional<QString> runName;
    QString resultPath;  // empty: QUVO-run-<start>.json in the folder
    QString onStop;      // a program run with the result file's path
    bool testRun() const {
        return !stopIf.empty() || !warnIf.empty() || runName || !resultPath.isEmpty() ||
               !onStop.isEmpty();
    }

    // --mqtt…, --http as given: none by default.
    net::NetArguments networkArguments;
    // Set by loadNetwork, when they ask for it: the module, and their config as it read them.
    std::shared_ptr<const net::NetConfig> network;
    const net::NetworkModule* networkModule = nullptr;
};

struct ParsedCommandLine {
    // Set when the program should end at once: 0 after --help or --version, 2 on a bad option.
    std::optional<int> exitCode;
    QString output;  // for stdout (help, version)
    QString error;   // one line for stderr, naming the option
    RecordConfig config;
};

// `arguments` as main() has them, the program's name first. Loads nothing: see loadNetwork.
ParsedCommandLine parseCommandLine(const QStringList& arguments);

// The step after the command line: when --mqtt or --http was given, the network module is loaded
// and reads their arguments (a recorder without them never maps the network libraries). The
// line for stderr (exit 2) when it cannot be loaded or refuses them.
std::optional<QString> loadNetwork(RecordConfig& config);

// The logging tick's period for an interval text, as the interval box computes it; 0 or less
// means the text gives no tick.
int intervalPeriodMs(const QString& seconds);

}  // namespace quvo::record
