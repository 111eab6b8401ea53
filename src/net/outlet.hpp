#pragma once
// Where the recorder's records go besides stdout: one JSON object per record (the object that
// stdout's json format prints, without its line end), per event and per run result, and the
// link's state. Every call returns at once; whatever talks to the network does it on a thread of
// its own, so a broker or a browser never holds up a record.

#include <QByteArray>
#include <QString>

namespace quvo::net {

struct LinkState {
    bool connected = false;     // the port is open
    bool meterPresent = false;  // connected and frames coming
    QString device;             // what the port opens
};

class Outlet {
  public:
    virtual ~Outlet() = default;
    virtual void record(const QByteArray& json) = 0;
    virtual void event(const QByteArray& json) = 0;
    virtual void result(const QByteArray& json) = 0;
    virtual void link(const LinkState& state) = 0;
};

}  // namespace quvo::net
