#pragma once
// Where the recorder's records go besides stdout: one JSON object per record (the object that
// stdout's json format prints, without its line end), per event and per run result, and the
// link's state. Every call returns at once; whatever talks to the network does it on a thread of
// its own, so a broker or a browser never holds up a record.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace quvo::net {

struct LinkState {
    bool connected = false;     // the port is open
    bool meterPresent = false;  // connected and frames coming
    QString device;             // what the port opens
};

// A test run as it goes: from its start to its end, and the last one's figures after it.
struct RunState {
    bool active = false;
    QString name;
    QStringList conditions;   // as written
    qint64 startedMsecs = 0;  // UTC, since the epoch
    double elapsedSeconds = 0;
    double chargeMah = 0;  // over the run
    double energyMwh = 0;
    // With warning conditions (--warn-if): whether a warning given still stands.
    std::optional<bool> warningActive;
};

class Outlet {
  public:
    virtual ~Outlet() = default;
    virtual void record(const QByteArray& json) = 0;
    virtual void event(const QByteArray& json) = 0;
    virtual void result(const QByteArray& json) = 0;
    virtual void link(const LinkState& state) = 0;
    // At each of a run's samples and at its end.
    virtual void run(const RunState& state) = 0;
};

}  // namespace quvo::net
