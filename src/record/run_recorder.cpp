#include "record/run_recorder.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <cfenv>
#include <csignal>
#include <memory>
#include <optional>

#include "files/stdout_lines.hpp"
#include "link/stop_signals.hpp"
#include "record/recorder.hpp"
#include "run/run_result.hpp"
#include "state/clock.hpp"

namespace quvo::record {

namespace {

// Messages that may wait for a stderr that is not taking them.
constexpr std::size_t kQueuedMessages = 64;
// From the signal (or the run's end) to the exit, with a margin below the second promised.
constexpr std::chrono::milliseconds kStopBudget{700};

}  // namespace

namespace {

// The command line asked for its help or was refused: its text on stdout, its error on stderr.
int answerCommandLine(const ParsedCommandLine& parsed, QFile& err) {
    QFile help;
    help.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);
    help.write(parsed.output.toUtf8());
    if (!parsed.error.isEmpty()) {
        err.write(parsed.error.toUtf8() + '\n');
    }
    return *parsed.exitCode;
}

// The broker and the web server, when asked for: they take every record and the link's news, on
// threads of their own. An exit code when they cannot start.
std::optional<int> startNetwork(const RecordConfig& config, QObject& context, Recorder& recorder,
                                std::unique_ptr<net::NetworkOutlet>& network, QFile& err) {
    if (config.networkModule == nullptr || !config.network) {
        return std::nullopt;
    }
    network = config.networkModule->create(*config.network, &context);
    network->onMessage = [&recorder](const QString& text) { recorder.note(text); };
    if (const std::optional<QString> failed = network->start()) {
        err.write(QStringLiteral("quvo-record: %1\n").arg(*failed).toUtf8());
        return 1;
    }
    recorder.outlet = network.get();
    recorder.statusNote = [&network] { return network->statusNote(); };
    return std::nullopt;
}

// The recorder waits on a serial port, a pipe and a few timers, and needs nothing of GLib's main
// loop: Qt's own event dispatcher does less per wake-up, on the main thread and on the threads
// started while the variable is set (the log writer's, the web server's). True when it was set
// here, to be taken back before programs are started (--on-stop), which do not inherit it.
bool chooseQtDispatcher() {
    if (qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        return false;
    }
    qputenv("QT_NO_GLIB", "1");
    return true;
}

// The process's arithmetic and signals, once the application is there.
void setUpProcess() {
    // IEEE arithmetic without traps: a zero current gives an infinite resistance, not a signal.
    std::fesetenv(FE_DFL_ENV);
    // A reader that goes away shows as a failed write, which ends the recording cleanly.
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int runRecorder(int argc, char** argv) {
    const bool ownDispatcherChoice = chooseQtDispatcher();
    QCoreApplication app(argc, argv);
    setUpProcess();

    QFile err;
    err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered);

    ParsedCommandLine parsed = parseCommandLine(QCoreApplication::arguments());
    if (!parsed.exitCode) {
        if (std::optional<QString> refused = loadNetwork(parsed.config)) {
            parsed.exitCode = 2;
            parsed.error = *refused;
        }
    }
    if (parsed.exitCode) {
        return answerCommandLine(parsed, err);
    }

    // The window's settings file beside the executable, so both start from the same choices;
    // the day's files go there too unless --folder says otherwise.
    const ProgramPaths paths{QCoreApplication::applicationDirPath(), QStringLiteral("quvo-meter")};
    const SystemClock clock;
    // Each line goes out at its record, whole, and a reader that does not read never stops the
    // recording.
    StdoutLines out(STDOUT_FILENO);
    // The messages and the status line too: a terminal held with Ctrl+S or a stderr pipe nobody
    // reads costs messages, not records.
    StdoutLines messages(STDERR_FILENO, kQueuedMessages);
    // The network outlets outlive the recorder, whose last words (its stop, however it ends)
    // still go to them.
    QObject context;
    std::unique_ptr<net::NetworkOutlet> network;
    Recorder recorder(parsed.config, paths, clock, out, messages, ::isatty(STDERR_FILENO) == 1);
    if (const std::optional<int> failed =
            startNetwork(parsed.config, context, recorder, network, err)) {
        return *failed;
    }
    const auto stopNetwork = [&network] {
        if (network) {
            network->stop();
        }
    };

    StopSignals stopSignals;
    int exitCode = 0;
    // The whole stop, the --on-stop program's wait included, fits in a second.
    QDeadlineTimer stopBudget(QDeadlineTimer::Forever);
    const auto end = [&](int code) {
        stopBudget = QDeadlineTimer(kStopBudget);
        recorder.stop();
        stopNetwork();  // after the last record: it goes out with "offline"
        // A run the stop ended whose result could not be written is a failure, however the
        // stop came.
        exitCode = recorder.resultLost() ? 1 : code;
        QCoreApplication::exit(exitCode);
    };
    stopSignals.onStop = [&](int signal) {
        // Ctrl+C is the user's hand; SIGTERM and SIGHUP come from the system.
        recorder.endRun(
            QLatin1String(signal == SIGINT ? run::kStoppedByHand : run::kProgramStopped));
        end(0);
    };
    recorder.onFinished = end;

    if (const std::optional<int> failed = recorder.start()) {
        return *failed;
    }
    if (network) {
        network->recordInterval(recorder.intervalMs());
    }
    if (ownDispatcherChoice) {
        qunsetenv("QT_NO_GLIB");
    }
    QCoreApplication::exec();
    recorder.stop();
    stopNetwork();
    recorder.waitForOnStop(stopBudget.isForever() ? QDeadlineTimer(kStopBudget) : stopBudget);
    // A disk that failed is news however the recording ended.
    return recorder.diskFailed() ? std::max(exitCode, 1) : exitCode;
}

}  // namespace quvo::record
