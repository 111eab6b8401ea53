#include "record/recorder.hpp"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QLocale>

#include <QProcess>
#include <algorithm>
#include <array>
#include <vector>

#include "files/atomic_file.hpp"
#include "files/stdout_lines.hpp"
#include "log/folder_lock.hpp"
#include "record/record_lines.hpp"
#include "record/status_line.hpp"
#include "run/run_figures.hpp"
#include "run/run_result.hpp"
#include "state/controls.hpp"
#include "text/gbk.hpp"

namespace quvo::record {

namespace {

constexpr std::chrono::milliseconds kRetryPeriod{1000};
constexpr std::chrono::milliseconds kLogStopBudget{500};
// How long the port leaves the line's bytes in its driver after each delivery: about two of the
// runs a USB adapter hands over (every 16-20 ms).
constexpr std::chrono::milliseconds kReadPause{40};
// The longest single wait of the duration timer; a longer duration is waited for in steps.
constexpr std::chrono::milliseconds kLongestWait{24LL * 3600 * 1000};
constexpr std::array<const char*, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};

// 2,511.2: the figures of the stop line, grouped as a bench user reads them.
QString grouped(double x) {
    return QLocale(QLocale::English).toString(x, 'f', 1);
}

QString droppedText(qint64 dropped) {
    return dropped == 1 ? QStringLiteral("1 line dropped")
                        : QStringLiteral("%1 lines dropped").arg(dropped);
}

}  // namespace

// Follows one control as a view would, and reacts on the event loop, after the handler that
// changed it has run to its end (the tool tip goes up after the red cue, for one).
class Recorder::Watch final : public Follows<Control> {
  public:
    Watch(Control& control, QObject& context, std::function<void()> react)
        : Follows<Control>(control), context_(context), react_(std::move(react)) {
        follow();
    }

    void controlChanged() override {
        if (!queued_) {
            queued_ = true;
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    queued_ = false;
                    react_();
                },
                Qt::QueuedConnection);
        }
    }

  private:
    QObject& context_;
    std::function<void()> react_;
    bool queued_ = false;
};

Recorder::Recorder(RecordConfig config, ProgramPaths settings, const Clock& clock, QIODevice& out,
                   QIODevice& err, bool terminal)
    : config_(std::move(config)),
      clock_(clock),
      out_(out),
      err_(err),
      terminal_(terminal),
      settingsPaths_(std::move(settings)),
      folder_(config_.folder.isEmpty() ? settingsPaths_.directory
                                       : QDir(config_.folder).absolutePath()) {
    retryTimer_.setInterval(kRetryPeriod);
    QObject::connect(&retryTimer_, &QTimer::timeout, &context_, [this] { retryConnect(); });
    statusTimer_.setInterval(statusPeriod_);
    QObject::connect(&statusTimer_, &QTimer::timeout, &context_, [this] { showStatus(); });
    durationTimer_.setSingleShot(true);
    durationTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&durationTimer_, &QTimer::timeout, &context_, [this] {
        if (durationLeft_.count() > 0) {
            const auto step = std::min(durationLeft_, kLongestWait);
            durationLeft_ -= step;
            durationTimer_.start(step);
            return;
        }
        durationOver();
    });
    // A reader that does not read costs it lines, never records: said once, and when it reads
    // again.
    if (auto* lines = qobject_cast<StdoutLines*>(&out_)) {
        QObject::connect(lines, &StdoutLines::stuck, &context_, [this] {
            message(QStringLiteral("stdout is not being read: its lines are dropped until it is"));
        });
        QObject::connect(lines, &StdoutLines::recovered, &context_, [this](qint64 dropped) {
            message(QStringLiteral("stdout is being read again: %1").arg(droppedText(dropped)));
        });
        // The reader has gone (a closed pipe): nobody wants more lines.
        QObject::connect(lines, &StdoutLines::gone, &context_, [this] { finish(0); });
    }
}

namespace {
// Destroying a QProcess kills its program, so one that is still running when the recorder ends is
// kept to the end of the process, reachable from here (a leak checker sees it as held).
void leaveRunning(std::unique_ptr<QProcess> program) {
    static auto* const running = new std::vector<QProcess*>;  // never destroyed, on purpose
    running->push_back(program.release());
}
}  // namespace

Recorder::~Recorder() {
    if (meter_) {
        stop();
    }
    if (onStopProgram_ && onStopProgram_->state() != QProcess::NotRunning) {
        leaveRunning(std::move(onStopProgram_));
    }
}

std::optional<int> Recorder::start() {
    // Before the meter's log writer starts in the folder (it takes the folder's lock to put in
    // what a crash left), so that the only other holder of the lock is another program.
    if (const std::optional<int> failed = prepareFolder()) {
        return failed;
    }
    createMeter();
    followRun();
    followLog();
    // The stored choices, as the window starts with them; then the command line's on top.
    meter_->onCreated();
    if (const std::optional<int> failed = applyChoices()) {
        return failed;
    }
    startDuration();
    if (const std::optional<int> failed = connectPort()) {
        return failed;
    }
    beginOutput();
    return std::nullopt;
}

void Recorder::createMeter() {
    meter_.emplace(state_, settingsPaths_, clock_, &context_, folder_);
    Settings& settings = meter_->settings();
    // The window's file: read for the defaults, never written, whatever the handlers store.
    settings.setReadOnly(true);
    if (config_.note) {
        settings.overrideSetting("Note", toGbk(*config_.note));
    } else if (!QFileInfo::exists(settings.settingsFilePath())) {
        // The window would write its defaults now and its records would carry this note.
        settings.overrideSetting("Note", Text(kDefaultNote));
    }
}

void Recorder::followRun() {
    TestRun* run = &meter_->testRun();
    QObject::connect(run, &TestRun::finished, &context_,
                     [this](const RunEnded& ended) { runEnded(ended); });
    QObject::connect(run, &TestRun::sampled, &context_, [this] { tellRun(); });
    QObject::connect(run, &TestRun::warned, &context_, [this](const run::GivenWarning& given) {
        message(QStringLiteral("warning: %1 at %2 (%3 %4); the run goes on")
                    .arg(given.condition,
                         QDateTime::fromMSecsSinceEpoch(given.msecs)
                             .toString(QStringLiteral("HH:mm:ss.zzz")),
                         QString::number(given.reading, 'g', 6), given.unit));
    });
    // The network hears of every event, each change of the meter's presence and each result.
    QObject::connect(&meter_->events(), &MeterEvents::eventWritten, &context_,
                     [this](const QByteArray& json) {
                         if (outlet != nullptr) {
                             outlet->event(json);
                         }
                     });
    QObject::connect(&meter_->presence(), &MeterPresence::changed, &context_,
                     [this](const PresenceStatus&) { tellOutlet(); });
    // A run a crash cut short is finished off this thread when the meter is made ready; it is
    // said when it is.
    meter_->onInterruptedRun = [this](const std::optional<RunEnded>& cut) {
        if (!cut) {
            return;
        }
        message(cut->written.written
                    ? QStringLiteral("finished the test run a crash cut short: %1")
                          .arg(QDir::toNativeSeparators(cut->path))
                    : QStringLiteral("cannot write the result of the test run a crash cut "
                                     "short to %1: %2")
                          .arg(QDir::toNativeSeparators(cut->path), cut->written.error));
    };
}

void Recorder::followLog() {
    LogTick& tick = meter_->logTick();
    tick.setFileWriting(config_.writeFile);
    meter_->events().setWriting(config_.writeFile);
    // A record goes out as the log writer says it went into the day's file: not the header
    // tick's, and none the file did not take.
    tick.onWritten = [this](const LocalTime& time, const dailylog::Readings& readings,
                            std::optional<RecordWrite> written, bool present) {
        if (!written || *written == RecordWrite::Kept) {
            recordTaken(time, readings, present);
        }
    };
    tick.onSetAside = [this](const QString& path, qint64 count, const QString& reason) {
        message((count == 1 ? QStringLiteral("%1 journal entry set aside in %2: not a whole "
                                             "record of the day's file (%3)")
                            : QStringLiteral("%1 journal entries set aside in %2: not whole "
                                             "records of the day's file (the first: %3)"))
                    .arg(count)
                    .arg(QDir::toNativeSeparators(path), reason));
    };
    QObject::connect(
        &meter_->logWriter(), &DailyLogWriter::diskFailed, &context_,
        [this](const QString& path, const QString& reason) {
            message(
                QStringLiteral("disk error: %1: %2").arg(QDir::toNativeSeparators(path), reason));
        });
}

void Recorder::startDuration() {
    if (config_.duration) {
        durationLeft_ = *config_.duration;
        durationTimer_.start(0);
    }
}

std::optional<int> Recorder::connectPort() {
    Controls& c = meter_->controls();
    indicatorWatch_ = std::make_unique<Watch>(c.外形框1, context_, [this] { linkChanged(); });
    recordWatch_ = std::make_unique<Watch>(meter_->actions().recordingSwitch(), context_,
                                           [this] { recordAreaChanged(); });
    meter_->actions().connect();
    if (!c.connected() && meter_->port().failureLasts()) {
        // Waiting would wait for ever: the device may not be opened, or no meter can be behind it.
        message(QStringLiteral("cannot record: %1").arg(meter_->port().failureReason()));
        return 1;
    }
    return std::nullopt;
}

void Recorder::beginOutput() {
    if (config_.format == OutputFormat::Csv) {
        writeOut(csvHeaderLine());
    }
    if (!meter_->controls().connected()) {
        link_ = Link::Waiting;
        // Not there at the start: the window would stay red; the recorder waits for it.
        const QString why = meter_->port().failureReason();
        message(why.isEmpty()
                    ? QStringLiteral("waiting for the meter on %1").arg(deviceName())
                    : QStringLiteral("waiting for the meter on %1 (%2)").arg(deviceName(), why));
        retryTimer_.start();
    }
    if (terminal_) {
        statusTimer_.start();
        showStatus();
    }
}

std::optional<int> Recorder::prepareFolder() {
    if (!config_.writeFile) {
        // No day's file, but a run's result by default in the folder: it must take one.
        if (config_.testRun() && config_.resultPath.isEmpty()) {
            const WriteOutcome can =
                QDir().mkpath(folder_)
                    ? checkReplaceable(QDir(folder_).filePath(run::resultFileName(0)))
                    : WriteOutcome{false, QStringLiteral("cannot make the folder")};
            if (!can.written) {
                message(QStringLiteral("cannot write the run's result in %1: %2")
                            .arg(QDir::toNativeSeparators(folder_), can.error));
                return 1;
            }
        }
        return std::nullopt;
    }
    const auto cannot = [&](const QString& why) {
        message(QStringLiteral("cannot write the day's files in %1: %2")
                    .arg(QDir::toNativeSeparators(folder_), why));
        return 1;
    };
    if (!QDir().mkpath(folder_)) {
        return cannot(QFileInfo(folder_).exists() ? QStringLiteral("not a folder")
                                                  : QStringLiteral("cannot make the folder"));
    }
    // The lock the log writer takes while it records: it fails as the writer would, on a folder
    // that takes no new file (root passes every permission test, a read-only mount none) and
    // while another program records into the folder.
    dailylog::FolderLock lock(folder_);
    QString why;
    if (!lock.acquire(&why)) {
        return cannot(why);
    }
    lock.release();
    return std::nullopt;
}

std::optional<int> Recorder::applyChoices() {
    Controls& c = meter_->controls();
    // Chosen in the boxes as a user would, so Connect and the interval's handler take them.
    if (config_.portNumber) {
        c.串口号.userSelected(*config_.portNumber - 1);
    } else if (!config_.devicePath.isEmpty()) {
        // A device path is no item of the list: nothing selected, so records say port "0".
        c.串口号.userSelected(-1);
        meter_->port().deviceForPort = [path = config_.devicePath](int) { return path; };
    }
    if (config_.baud) {
        c.波特率.userTyped(toGbk(*config_.baud));
    }
    if (config_.parity) {
        c.校验组合框.userSelected(*config_.parity);
    }
    if (config_.interval) {
        c.秒.edit(toGbk(*config_.interval));
    }

    // Stored choices that cannot work would leave the recorder silent for good.
    const QString settingsFile = QDir::toNativeSeparators(meter_->settings().settingsFilePath());
    const auto unusable = [&](const char* key, const char* option, const Text& value) {
        message(QStringLiteral("%1=%2 in %3 cannot be used; give %4")
                    .arg(QLatin1String(key), fromGbk(value), settingsFile, QLatin1String(option)));
        return 2;
    };
    const int periodMs = intervalPeriodMs(fromGbk(c.秒.text()));
    periodMs_ = periodMs;
    if (periodMs <= 0) {
        return unusable("Seconds", "--interval", c.秒.text());
    }
    if (textToInt(c.波特率.text()) <= 0) {
        return unusable("Baud", "--baud", c.波特率.text());
    }
    // Nothing here shows a reading the moment it comes: the records take the readouts at each
    // tick. So the line is read once a pause rather than at every run the adapter hands over,
    // and the recorder sleeps through most of them; a record's readouts are then at most a pause
    // older, and the pause is never more than half the interval.
    meter_->port().setReadPause(std::min(kReadPause, std::chrono::milliseconds{periodMs / 2}));
    return std::nullopt;
}

void Recorder::linkChanged() {
    if (stopped_) {
        return;
    }
    Controls& c = meter_->controls();
    if (c.connected() && link_ != Link::Connected) {
        if (link_ == Link::Lost) {
            message(QStringLiteral("the meter is back on %1").arg(deviceName()));
        } else {
            const int parity = c.校验组合框.selectedIndex();
            message(QStringLiteral("connected to %1 at %2 baud, parity %3")
                        .arg(deviceName(), fromGbk(c.波特率.text()),
                             QLatin1String(parity >= 0 ? kParityNames[parity] : "None")));
        }
        link_ = Link::Connected;
        retryTimer_.stop();
        if (!recordBoxTicked_) {
            // Ticked while connected, so its handler starts the logging tick at the interval.
            recordBoxTicked_ = true;
            meter_->actions().startRecording();
        }
    } else if (!c.connected() && link_ == Link::Connected) {
        link_ = Link::Lost;
        message(QStringLiteral("lost the meter on %1; waiting for it to return").arg(deviceName()));
        // The connection waits for a lost device itself; Connect again only where it does not.
        if (!meter_->connection().waiting()) {
            retryTimer_.start();
        }
    }
    tellOutlet();
    showStatus();
}

void Recorder::retryConnect() {
    Controls& c = meter_->controls();
    if (stopped_ || c.connected() || meter_->connection().waiting()) {
        retryTimer_.stop();
        return;
    }
    // As the user would press Connect again; a failed try keeps the indicator red, quietly.
    meter_->actions().connect();
}

void Recorder::recordAreaChanged() {
    const ControlActions& controls = meter_->actions();
    const bool failing = controls.recordingFailing();
    if (stopped_ || failing == recordFailing_) {
        return;
    }
    recordFailing_ = failing;
    if (failing) {
        message(controls.recordingProblem());
        // Not even the first record went in (another program holds the file, the file is not
        // writable): nothing will. A file that fails later (a full disk) is tried at every tick.
        if (records_ == 0) {
            finish(1);
        }
    } else {
        message(QStringLiteral("records go into the day's file again"));
    }
}

void Recorder::recordTaken(const LocalTime& time, const dailylog::Readings& readings,
                           bool present) {
    ++records_;
    // The elapsed clock and the integrators run from the first record, as the Timers button
    // starts them. The logging tick then counts its interval afresh, so every clock tick of a
    // record's interval comes just before the record: record k holds k intervals' worth.
    if (records_ == 1 && state_.timingActive == 0) {
        ControlActions& controls = meter_->actions();
        controls.startTimers();
        controls.restartLoggingTick();
        // The chart's once-a-second sampling, which nothing of the recorder shows, keeps its
        // period and ticks right after them: one wake-up a second serves all three clocks.
        controls.restartChartSampler();
    }
    // The test run starts with the recording, at the first record, as the clock does.
    TestRun& run = meter_->testRun();
    if (records_ == 1 && config_.testRun() && !run.running()) {
        RunPlan plan;
        plan.name = config_.runName.value_or(QString());
        plan.conditions = config_.stopIf;
        plan.warnings = config_.warnIf;
        plan.folder = folder_;
        if (!config_.resultPath.isEmpty()) {
            plan.resultPath = QFileInfo(config_.resultPath).absoluteFilePath();
        }
        run.startAtRecord(std::move(plan), time, readings);
    }
    if (config_.format == OutputFormat::Json || outlet != nullptr) {
        const QByteArray json = jsonLine(time, localUtcOffset(time), readings,
                                         present ? Presence::Present : Presence::Away);
        if (outlet != nullptr) {
            outlet->record(json.chopped(1));  // the same object, without its line end
        }
        if (config_.format == OutputFormat::Json) {
            writeOut(json);
        }
    }
    if (config_.format == OutputFormat::Csv) {
        writeOut(csvLine(time, readings));
    }
    if (terminal_) {
        showStatus();
    }
}

void Recorder::writeOut(const QByteArray& line) {
    if (out_.write(line) != line.size()) {
        // The reader has gone (a closed pipe): nobody wants more lines.
        finish(0);
    }
}

void Recorder::durationOver() {
    // The decoder stamps every frame it takes; noise and a silent line leave the stamp alone.
    if (!meter_->controls().串口数据更新时间.text().empty()) {
        endRun(QStringLiteral("duration>=%1s")
                   .arg(static_cast<double>(config_.duration->count()) / 1000.0));
        finish(0);
        return;
    }
    const QString why = link_ == Link::Waiting
                            ? meter_->port().failureReason()
                            : QStringLiteral(
                                  "the port opened, but no frame came (is the meter on, "
                                  "at this baud rate?)");
    message(QStringLiteral("no meter seen on %1 in %2 s: %3")
                .arg(deviceName(),
                     QString::number(static_cast<double>(config_.duration->count()) / 1000.0),
                     why));
    finish(1);
}

void Recorder::finish(int exitCode) {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    QMetaObject::invokeMethod(
        &context_,
        [this, exitCode] {
            if (onFinished) {
                onFinished(exitCode);
            }
        },
        Qt::QueuedConnection);
}

void Recorder::endRun(const QString& reason) {
    if (meter_ && meter_->testRun().running()) {
        meter_->testRun().stop(reason);
    }
}

void Recorder::tellOutlet() {
    if (outlet != nullptr && meter_) {
        outlet->link(
            {meter_->controls().connected(), meter_->presence().now().present(), deviceName()});
    }
}

namespace {

net::RunState runState(const RunPlan& plan, const run::Figures& f, bool active,
                       bool warningStanding) {
    net::RunState state;
    state.active = active;
    state.name = plan.name;
    for (const run::Condition& condition : plan.conditions) {
        state.conditions.append(condition.text);
    }
    state.startedMsecs = f.startedMsecs;
    state.elapsedSeconds = f.durationSeconds;
    state.chargeMah = f.charge;
    state.energyMwh = f.energy;
    if (!plan.warnings.empty()) {
        state.warningActive = active && warningStanding;
    }
    return state;
}

}  // namespace

void Recorder::tellRun() {
    const TestRun& run = meter_->testRun();
    if (outlet != nullptr && run.running()) {
        outlet->run(runState(run.plan(), run.figures(), true, run.warningStanding()));
    }
}

void Recorder::runEnded(const RunEnded& ended) {
    if (outlet != nullptr) {
        outlet->run(runState(meter_->testRun().plan(), ended.result.figures, false, false));
        QByteArray json = run::resultJson(ended.result);
        if (json.endsWith('\n')) {
            json.chop(1);
        }
        outlet->result(json);
    }
    const run::Figures& f = ended.result.figures;
    const QString at =
        QDateTime::fromMSecsSinceEpoch(f.endedMsecs).toString(QStringLiteral("HH:mm:ss.zzz"));
    message(QStringLiteral("stopped: %1 at %2 after %3 — %4 mAh, %5 mWh")
                .arg(ended.result.stopReason, at, run::elapsedText(f.durationSeconds),
                     grouped(f.charge), grouped(f.energy)));
    if (ended.written.written) {
        message(QStringLiteral("result: %1").arg(QDir::toNativeSeparators(ended.path)));
        runOnStop(ended.path);
    } else {
        message(QStringLiteral("cannot write the result file %1: %2")
                    .arg(QDir::toNativeSeparators(ended.path), ended.written.error));
        resultLost_ = true;
    }
    finish(resultLost_ ? 1 : 0);
}

// The program is started as it is, with the path as its only argument: no shell sees either. It
// runs in a session of its own, so the end of the recorder (or of its terminal) does not end it,
// and nothing of the stop waits for it here.
void Recorder::runOnStop(const QString& resultPath) {
    if (config_.onStop.isEmpty()) {
        return;
    }
    auto program = std::make_unique<QProcess>();
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->setStandardInputFile(QProcess::nullDevice());
    program->setStandardOutputFile(QProcess::nullDevice());
    program->setChildProcessModifier([] { ::setsid(); });
    program->start(config_.onStop, {resultPath});
    onStopProgram_ = std::move(program);
}

void Recorder::waitForOnStop(const QDeadlineTimer& deadline) {
    if (!onStopProgram_) {
        return;
    }
    QProcess& program = *onStopProgram_;
    // A program that cannot be started says so at once (a missing file, no permission).
    if (!program.waitForStarted(static_cast<int>(deadline.remainingTime()))) {
        if (program.error() == QProcess::FailedToStart) {
            message(QStringLiteral("--on-stop %1 could not be started: %2")
                        .arg(config_.onStop, program.errorString()));
            onStopProgram_.reset();
            return;
        }
    }
    if (program.state() != QProcess::NotRunning &&
        !program.waitForFinished(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
        message(
            QStringLiteral("--on-stop %1 still runs; left to run on its own").arg(config_.onStop));
        // Destroying the process would kill it: it is let go with the recorder's end.
        leaveRunning(std::move(onStopProgram_));
        return;
    }
    if (program.exitStatus() != QProcess::NormalExit) {
        message(QStringLiteral("--on-stop %1 crashed").arg(config_.onStop));
    } else {
        message(QStringLiteral("--on-stop %1 exited with status %2")
                    .arg(config_.onStop)
                    .arg(program.exitCode()));
    }
    onStopProgram_.reset();
}

bool Recorder::diskFailed() const {
    return meter_ && meter_->logWriter().diskFailedOnce();
}

void Recorder::stop() {
    if (stopped_) {
        return;
    }
    endRun(QLatin1String(run::kProgramStopped));
    stopped_ = true;
    retryTimer_.stop();
    statusTimer_.stop();
    durationTimer_.stop();
    if (!meter_) {
        return;
    }
    // As closing the window: no tick after this one, the port closed; then every record taken
    // goes into the day's file before this returns.
    meter_->stop();
    // Within the second a signal allows: a batch still being written then stays in the journal
    // and goes in at the next start.
    meter_->logWriter().stop(kLogStopBudget);
    if (const auto* lines = qobject_cast<const StdoutLines*>(&out_);
        lines && lines->readerStuck()) {
        message(QStringLiteral("stdout was not read to the end: ") + droppedText(lines->dropped()));
    }
    if (diskFailed()) {
        message(QStringLiteral("the disk did not take everything written to %1: exit status 1")
                    .arg(QDir::toNativeSeparators(folder_)));
    }
    if (terminal_) {
        showStatus();
        err_.write("\n");
    }
}

void Recorder::message(const QString& text) {
    if (terminal_) {
        err_.write(clearLine());
    }
    err_.write(QStringLiteral("quvo-record: %1\n").arg(text).toUtf8());
    if (terminal_ && !stopped_) {
        showStatus();
    }
}

void Recorder::showStatus() {
    if (!terminal_ || !meter_) {
        return;
    }
    // The timer refreshes a line that nothing else refreshed for its period (the clock goes on
    // between records far apart). Records that come at least as often refresh it themselves:
    // then it waits half a period longer, so that it never comes just before the next record.
    if (statusTimer_.isActive()) {
        const bool recordsRefresh = periodMs_ > 0 && periodMs_ <= statusPeriod_.count();
        statusTimer_.start(recordsRefresh ? statusPeriod_ * 3 / 2 : statusPeriod_);
    }
    const Controls& c = meter_->controls();
    QString state;
    switch (link_) {
        case Link::Starting:
            state = QStringLiteral("connecting");
            break;
        case Link::Waiting:
            state = QStringLiteral("waiting for the meter");
            break;
        case Link::Connected:
            state = stopped_ ? QStringLiteral("stopped") : QStringLiteral("recording");
            break;
        case Link::Lost:
            state = QStringLiteral("meter lost, waiting");
            break;
    }
    if (recordFailing_) {
        state += QStringLiteral(", file failing");
    }
    if (const auto* lines = qobject_cast<const StdoutLines*>(&out_);
        lines && lines->readerStuck()) {
        state += QStringLiteral(", stdout is not being read: ") + droppedText(lines->dropped());
    }
    if (statusNote) {
        if (const QString extra = statusNote(); !extra.isEmpty()) {
            state += QStringLiteral(", ") + extra;
        }
    }
    const Status status{deviceName(),        state,         records_,      c.电压显示框.text(),
                        c.电流显示框.text(), c.小时.text(), c.分钟.text(), c.秒数.text()};
    err_.write(rewriteLine(statusText(status)));
}

QString Recorder::deviceName() {
    const QString opened = meter_->port().devicePath();
    if (!opened.isEmpty()) {
        return opened;
    }
    if (!config_.devicePath.isEmpty()) {
        return config_.devicePath;
    }
    // No device for the number (no [Ports] entry, no such adapter plugged in).
    return QStringLiteral("port %1").arg(std::max(textToInt(meter_->controls().串口号.text()), 1));
}

}  // namespace quvo::record
