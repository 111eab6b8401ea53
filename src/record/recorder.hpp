#pragma once
// The recorder: the meter program without its window, run as a user would run the window for a
// recording. It applies the command line's choices to the controls, presses Connect, ticks the
// record box once connected and presses Timers at the first record, so the same handlers set the
// logging tick, write the day's file and run the integrators. Each record also goes to stdout;
// what happens to the link and the file goes to stderr.

#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "meter/meter.hpp"
#include "net/outlet.hpp"
#include "record/record_options.hpp"
#include "state/program_state.hpp"

class QDeadlineTimer;

namespace quvo {
class Clock;
}

namespace quvo::record {

class Recorder {
  public:
    // `settings` names the window's settings file (read, never written). `terminal`: stderr is a
    // terminal, so it keeps a status line.
    Recorder(RecordConfig config, ProgramPaths settings, const Clock& clock, QIODevice& out,
             QIODevice& err, bool terminal);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // Makes ready and connects, or starts waiting for the meter. An exit code when it cannot
    // run: 1 when the folder cannot be written or the device can never be the meter's (permission
    // denied, no serial device), 2 for stored choices that cannot work.
    std::optional<int> start();
    // Ends the work at once, as closing the window does: no more ticks, the port closed, the
    // day's file complete. Safe to call more than once.
    void stop();
    // Ends the test run, if one is on, for a reason that is no condition ("stopped by hand").
    void endRun(const QString& reason);
    // The disk failed to take a record, an event or a flush at some time (said on stderr as it
    // happened): the recorder's exit status is then 1, however it ends.
    bool diskFailed() const;

    // The recorder has done (the duration is over, stdout is gone: 0) or cannot go on (the day's
    // file cannot be written from the start: 1), or the duration is over and no frame of the
    // meter ever came (1). Runs from the event loop.
    std::function<void(int exitCode)> onFinished;

    // Where each record's JSON object and the link's news go besides stdout (the network);
    // none by default. Set before start().
    net::Outlet* outlet = nullptr;
    // A few words for the status line (the broker's state), asked at each refresh.
    std::function<QString()> statusNote;
    // A line on stderr, as the recorder's own.
    void note(const QString& text) { message(text); }
    // A test run ended and its result file could not be written: the exit status says so.
    bool resultLost() const { return resultLost_; }
    // Waits until `deadline` at most for the --on-stop program of the run's end, and says how it
    // ended; one still running is left to run. After stop().
    void waitForOnStop(const QDeadlineTimer& deadline);

    // How often Connect is pressed again while the meter is away (1 s; tests shorten it).
    void setRetryPeriod(std::chrono::milliseconds period) { retryTimer_.setInterval(period); }
    // How long the status line may go without a refresh (1 s; tests shorten it).
    void setStatusPeriod(std::chrono::milliseconds period) {
        statusPeriod_ = period;
        statusTimer_.setInterval(period);
    }

    // Exists from start() on.
    Meter& meter() { return *meter_; }
    std::int64_t records() const { return records_; }
    // The logging tick's period, from start() on.
    int intervalMs() const { return periodMs_; }
    bool waitingForMeter() const { return link_ == Link::Waiting || link_ == Link::Lost; }

  private:
    enum class Link { Starting, Waiting, Connected, Lost };
    class Watch;

    // The steps of start(), in their order.
    std::optional<int> prepareFolder();
    void createMeter();
    void followRun();
    void followLog();
    std::optional<int> applyChoices();
    void startDuration();
    std::optional<int> connectPort();
    void beginOutput();
    void linkChanged();
    void tellOutlet();
    void tellRun();
    void retryConnect();
    void recordAreaChanged();
    // `present`: the meter's presence as the record was taken, not as the writer reports it.
    void recordTaken(const LocalTime& time, const dailylog::Readings& readings, bool present);
    void writeOut(const QByteArray& line);
    void durationOver();
    void finish(int exitCode);
    void runEnded(const RunEnded& ended);
    void runOnStop(const QString& resultPath);
    void message(const QString& text);
    void showStatus();
    QString deviceName();

    RecordConfig config_;
    const Clock& clock_;
    QIODevice& out_;
    QIODevice& err_;
    const bool terminal_;

    QObject context_;  // parents the port; queued reactions run on it
    ProgramPaths settingsPaths_;
    QString folder_;  // of the day's files
    ProgramState state_;
    std::optional<Meter> meter_;
    std::unique_ptr<Watch> indicatorWatch_;
    std::unique_ptr<Watch> recordWatch_;
    QTimer retryTimer_;
    QTimer statusTimer_;
    std::chrono::milliseconds statusPeriod_{1000};
    QTimer durationTimer_;
    std::chrono::milliseconds durationLeft_{0};

    Link link_ = Link::Starting;
    bool recordBoxTicked_ = false;
    bool recordFailing_ = false;
    bool stopped_ = false;
    bool finishing_ = false;
    bool resultLost_ = false;
    std::int64_t records_ = 0;
    int periodMs_ = 0;
    std::unique_ptr<QProcess> onStopProgram_;
};

}  // namespace quvo::record
