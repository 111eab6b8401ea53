#include "meter/meter.hpp"

#include "link/port_names.hpp"
#include "log/event_log.hpp"
#include "meter/run_recovery.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"

namespace quvo {

Meter::Meter(ProgramState& state, ProgramPaths paths, const Clock& clock, QObject* owner,
             const QString& logFolder, DailyLogWriter::Start logStart)
    : state_(state),
      actions_(c_, state_),
      settings_(c_, std::move(paths)),
      端口1_(owner),
      decoder_(c_, clock),
      assembler_(c_, state_, decoder_),
      connection_(c_, state_, 端口1_, settings_, clock),
      elapsedClock_(c_, state_, connection_),
      curves_(c_, state_),
      sampler_(c_, state_, curves_),
      logWriter_(logFolder.isEmpty() ? settings_.paths().directory : logFolder, {}, logStart),
      logTick_(c_, settings_, clock, logWriter_),
      presence_(connection_, clock, owner),
      events_(c_, state_, 端口1_, logWriter_, clock),
      testRun_(c_, state_, logTick_, clock, presence_, events_),
      logFolder_(logFolder.isEmpty() ? settings_.paths().directory : logFolder),
      clock_(clock) {
    bindHandlers();
}

Meter::~Meter() {
    // Undelivered bytes are dropped.
    connection_.endWaiting();
    端口1_.stop();
}

void Meter::onCreated(RunSearch search) {
    // A run still open in the events is one a crash cut short: it is finished off this thread,
    // from the events as they stand before this program's own (a program-start after its
    // run-start ends what it reads of them).
    events_.programStarted();
    createdAt_ = clock_.now();
    searchWaiting_ = true;
    if (search == RunSearch::Now) {
        searchForInterruptedRun();
    }
    state_.energySum = 0;
    state_.chargeSum = 0;
    state_.frameByteCount = 0;
    curves_.setUpCurves();
    // Writes the stored interval into 秒 when the file exists, which runs its handler.
    settings_.loadSettings();
}

void Meter::searchForInterruptedRun() {
    if (!searchWaiting_) {
        return;
    }
    searchWaiting_ = false;
    recovery_ = std::make_unique<RunRecovery>(
        logFolder_, createdAt_, [this](const std::optional<RunEnded>& ended) {
            interruptedRun_ = ended;
            if (interruptedRun_) {
                events_.write(dailylog::EventLine(clock_.now(), "run-stop")
                                  .text("reason", interruptedRun_->result.stopReason)
                                  .text("result", interruptedRun_->path));
            }
            if (onInterruptedRun) {
                onInterruptedRun(interruptedRun_);
            }
        });
}

void Meter::waitForInterruptedRun() {
    searchForInterruptedRun();
    if (recovery_) {
        recovery_->wait();
    }
}

void Meter::stop() {
    // A program closed before it looked still finishes the run a crash cut short.
    searchForInterruptedRun();
    logTick_.endLostStretch(clock_.now());
    events_.programStopping();
    c_.时钟1.setPeriod(0);
    c_.时钟2.setPeriod(0);
    c_.时钟3.setPeriod(0);
    connection_.endWaiting();
    端口1_.stop();
    logWriter_.flush();
}

void Meter::bindHandlers() {
    c_.按钮1.onClicked = [this] { connection_.connect(); };
    c_.按钮4.onClicked = [this] {
        connection_.disconnect();
        // Recording is off: a failed record is no longer news; the waiting ones go to the file.
        logTick_.recordingEnded();
        events_.switchesMayHaveChanged();
    };
    c_.按钮3.onClicked = [this] { connection_.sendTxtHex(); };
    c_.按钮2.onClicked = [this] {
        elapsedClock_.toggleTiming();
        events_.switchesMayHaveChanged();
    };
    c_.时钟1.onTick = [this] { elapsedClock_.onClockTick(); };
    c_.单选框1.onClicked = [this] { curves_.selectRange(1); };
    c_.单选框2.onClicked = [this] { curves_.selectRange(2); };
    c_.单选框3.onClicked = [this] { curves_.selectRange(3); };
    c_.时钟3.onTick = [this] { sampler_.onChartTimer(); };
    c_.时钟2.onTick = [this] {
        logTick_.onLogTick();
        testRun_.logTicked();
    };
    // A program that takes the records itself tells the run of each one.
    logTick_.presentAt = [this](const LocalTime& time) { return presence_.at(time).present(); };
    logTick_.onRecord = [this](const LocalTime& time, const dailylog::Readings& readings) {
        testRun_.recordTaken(time, readings);
    };
    decoder_.onDecoded = [this] { testRun_.readingDecoded(); };
    c_.记录数据选择框.onClicked = [this] {
        logTick_.onRecordToggled();
        events_.switchesMayHaveChanged();
    };
    c_.秒.onTextChanged = [this] {
        logTick_.onIntervalChanged();
        events_.intervalChanged();
    };

    端口1_.deviceForPort = [this](int number) { return deviceForPort(number, settings_); };
    端口1_.onByteReceived = [this](int value) { assembler_.onByteReceived(value); };
    // The same, a run of bytes at a time.
    端口1_.onBytesReceived = [this](std::span<const std::uint8_t> bytes) {
        return assembler_.onBytesReceived(bytes);
    };
    端口1_.onLineEvent = [](int) {};
    端口1_.onFailure = [this] { connection_.onPortFailed(); };
    connection_.onReturned = [this] { assembler_.resynchronise(); };

    // The meter's presence follows the link and the frames; the events file follows both.
    connection_.onStatusChanged = [this](const LinkStatus& status) {
        // One reading of the clock: the events and the run's gaps put the change at one moment.
        const LocalTime now = clock_.now();
        presence_.linkChanged(status, now);
        events_.linkChanged(status, now);
    };
    // One reading of the clock serves the stamp and the presence.
    decoder_.onFrameDecoded = [this] { presence_.frameDecoded(decoder_.frameTime()); };
    presence_.onSilent = [this] { events_.lineSilent(presence_.seenAt()); };
    QObject::connect(&logWriter_, &DailyLogWriter::setAside, &logWriter_,
                     [this](const QString& path, qint64 count, const QString& reason) {
                         events_.recordsSetAside(path, count, reason);
                     });
    presence_.onSpeaking = [this] { events_.lineSpeaking(presence_.seenAt()); };
    QObject::connect(&presence_, &MeterPresence::changed, &presence_,
                     [this](const PresenceStatus& status) {
                         testRun_.presenceChanged(presence_.seenAt(), status);
                     });
    // What the disk did not take goes into the events, once the events file takes lines again.
    QObject::connect(
        &logWriter_, &DailyLogWriter::diskFailed, &logWriter_,
        [this](const QString& path, const QString& reason) { events_.diskFailed(path, reason); });
    logTick_.onRecordsLost = [this](const LocalTime& from, const LocalTime& until, qint64 count,
                                    const QString& reason) {
        events_.recordsLost(from, until, count, reason);
    };
}

}  // namespace quvo
