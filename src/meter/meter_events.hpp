#pragma once
// What happens to the program, the link and the recording, as lines of the day's events file:
// the program's start and stop, Connect and Disconnect, the meter lost and back, the line silent
// and speaking again, recording and the elapsed clock switched on and off, the interval changed.
// The window and the recorder write the same lines, since both run the same handlers.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "link/connection.hpp"

namespace quvo {

struct Controls;
struct ProgramState;
class Clock;
class DailyLogWriter;
class SerialPort;
struct LocalTime;
namespace dailylog {
class EventLine;
}

class MeterEvents : public QObject {
    Q_OBJECT

  public:
    MeterEvents(const Controls& controls, const ProgramState& state, const SerialPort& port,
                DailyLogWriter& writer, const Clock& clock);

    // Off: no events file is written (a recorder told to write no files).
    void setWriting(bool on) { writing_ = on; }

    // One event now, with the keys the line was given; written by the log writer's thread.
    void write(const dailylog::EventLine& line);

    void programStarted();
    // Once, however often the program is stopped.
    void programStopping();
    // At `time`: the reading the meter's presence saw the change at.
    void linkChanged(const LinkStatus& status, const LocalTime& time);
    void lineSilent(const LocalTime& time);
    void lineSpeaking(const LocalTime& time);
    // After a handler that may have switched recording or the elapsed clock on or off.
    void switchesMayHaveChanged();
    void intervalChanged();
    // The log set aside `count` entries of a damaged journal into `path`, the first for `reason`.
    void recordsSetAside(const QString& path, std::int64_t count, const QString& reason);
    // A file of the log folder (or the folder) did not take a write or a flush.
    void diskFailed(const QString& path, const QString& reason);
    // `count` records were lost from the tick at `from` until `until` (see LogTick).
    void recordsLost(const LocalTime& from, const LocalTime& until, std::int64_t count,
                     const QString& reason);

  signals:
    // Each event's JSON object (without its line end) as it is written, whether or not a file
    // takes it: the recorder hands it on to the network.
    void eventWritten(const QByteArray& json);

  private:
    const Controls& c_;
    const ProgramState& s_;
    const SerialPort& port_;
    DailyLogWriter& writer_;
    const Clock& clock_;
    bool writing_ = true;
    bool started_ = false;
    bool stopped_ = false;
    bool recording_ = false;
    bool timing_ = false;
    LinkState link_ = LinkState::Idle;
    QString lastFailure_;  // a Connect pressed again with the same failure is no news
};

}  // namespace quvo
