/*
 * Turns changes of the program, the link and the switches into event lines, which all leave
 * through write(): first as a signal, then to the log writer while writing is on. The object
 * remembers the last link state, failure reason and switch positions, and most of its change
 * handlers compare against these so that a repeated call adds no repeated line. programStarted()
 * and programStopping() frame the sequence, and after the stop line write() drops whatever still
 * arrives.
 */
#include "meter/meter_events.hpp"

#include <QFileInfo>
#include <array>

#include "link/serial_port.hpp"
#include "log/event_log.hpp"
#include "log/log_writer.hpp"
#include "state/clock.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"
#include "text/gbk.hpp"

namespace quvo {

namespace {
// Indexed by the port's parity number, 0 for "None" up to 4 for "Space"; linkChanged() checks the
// range first, so -1 or 5 is written as "None".
constexpr std::array<const char*, 5> kParityNames = {"None", "Odd", "Even", "Mark", "Space"};
}  // namespace

MeterEvents::MeterEvents(const Controls& controls, const ProgramState& state,
                         const SerialPort& port, DailyLogWriter& writer, const Clock& clock)
    : c_(controls), s_(state), port_(port), writer_(writer), clock_(clock) {}

void MeterEvents::write(const dailylog::EventLine& line) {
    if (stopped_) {
        return;
    }
    // chopped(1) takes off exactly one byte, so this relies on line() ending in a one-byte line
    // end.
    emit eventWritten(line.line().chopped(1));
    if (writing_) {
        writer_.takeEvent(line);
    }
}

void MeterEvents::programStarted() {
    if (started_) {
        return;
    }
    started_ = true;
    write(dailylog::EventLine(clock_.now(), "program-start"));
}

void MeterEvents::programStopping() {
    if (stopped_ || !started_) {
        return;
    }
    // Written before stopped_ is set, because write() returns at once when it is; the other way
    // round the stop line itself would be lost.
    write(dailylog::EventLine(clock_.now(), "program-stop"));
    stopped_ = true;
}

void MeterEvents::linkChanged(const LinkStatus& status, const LocalTime& now) {
    // The earlier state must be read before link_ is overwritten: it alone tells a meter that came
    // back (Lost, then Connected) from a fresh connection. Lost, ConnectFailed, Connected
    // therefore gives "connected", with baud and parity, not "meter-back".
    const LinkState before = link_;
    link_ = status.state;
    switch (status.state) {
        case LinkState::Connected: {
            lastFailure_.clear();
            if (before == LinkState::Lost) {
                write(dailylog::EventLine(now, "meter-back")
                          .integer("monotonic_ms", now.steadyMs)
                          .text("device", status.device));
                return;
            }
            const int parity = port_.parity();
            write(dailylog::EventLine(now, "connected")
                      .integer("monotonic_ms", now.steadyMs)
                      .text("device", status.device)
                      .integer("baud", port_.baudRate())
                      .text("parity", QLatin1String(parity >= 0 && parity < 5 ? kParityNames[parity]
                                                                              : "None")));
            return;
        }
        case LinkState::ConnectFailed:
            // Both tests are needed. Two failures in a row with the same reason give one line, but
            // the same failure after a Disconnected in between is written again.
            if (status.reason == lastFailure_ && before == LinkState::ConnectFailed) {
                return;
            }
            lastFailure_ = status.reason;
            write(dailylog::EventLine(now, "connect-failed")
                      .integer("monotonic_ms", now.steadyMs)
                      .text("device", status.device)
                      .text("reason", status.reason));
            return;
        case LinkState::Lost:
            write(dailylog::EventLine(now, "meter-lost")
                      .integer("monotonic_ms", now.steadyMs)
                      .text("device", status.device)
                      .text("reason", status.reason));
            return;
        case LinkState::Disconnected:
            lastFailure_.clear();
            write(dailylog::EventLine(now, "disconnected").integer("monotonic_ms", now.steadyMs));
            return;
        case LinkState::Idle:
            return;
    }
}

void MeterEvents::lineSilent(const LocalTime& time) {
    // The "2 s" in the text is fixed, while the limit itself is MeterPresence::kFreshMs; a change
    // of one needs a change of the other.
    write(dailylog::EventLine(time, "meter-silent")
              .integer("monotonic_ms", time.steadyMs)
              .text("reason", QStringLiteral("no frame from the meter for more than 2 s")));
}

void MeterEvents::lineSpeaking(const LocalTime& time) {
    write(dailylog::EventLine(time, "meter-speaking").integer("monotonic_ms", time.steadyMs));
}

void MeterEvents::switchesMayHaveChanged() {
    // recording_ and timing_ start as false, so a switch already on at the first call is written
    // as turned on. One call can write two lines, recording first.
    const bool recording = c_.记录数据选择框.checked() != 0;
    if (recording != recording_) {
        recording_ = recording;
        write(dailylog::EventLine(clock_.now(), recording ? "recording-on" : "recording-off"));
    }
    const bool timing = s_.timingActive != 0;
    if (timing != timing_) {
        timing_ = timing;
        write(dailylog::EventLine(clock_.now(), timing ? "timers-on" : "timers-off"));
    }
}

void MeterEvents::intervalChanged() {
    // No earlier value is compared here, so each call writes a line, even with the same seconds.
    write(
        dailylog::EventLine(clock_.now(), "interval").number("seconds", textToReal(c_.秒.text())));
}

void MeterEvents::recordsSetAside(const QString& path, std::int64_t count, const QString& reason) {
    write(dailylog::EventLine(clock_.now(), "records-set-aside")
              .integer("count", count)
              .text("file", QFileInfo(path).fileName())
              .text("reason", reason));
}

void MeterEvents::diskFailed(const QString& path, const QString& reason) {
    write(dailylog::EventLine(clock_.now(), "disk-error")
              .text("file", QFileInfo(path).fileName())
              .text("reason", reason));
}

void MeterEvents::recordsLost(const LocalTime& from, const LocalTime& until, std::int64_t count,
                              const QString& reason) {
    // json() is given the value with its quotes already in place, so they are added here. The UTC
    // offset is asked for each time separately, so the two ends may carry different offsets.
    const auto quoted = [](const LocalTime& t) {
        return '"' + isoTime(t, localUtcOffset(t)) + '"';
    };
    write(dailylog::EventLine(clock_.now(), "records-lost")
              .json("from", quoted(from))
              .json("until", quoted(until))
              .integer("records", count)
              .text("reason", reason));
}

}  // namespace quvo
