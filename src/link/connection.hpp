#pragma once
// Connect, Disconnect and the TXT<=>HEX command. The indicator's fill colour is the only record of
// the connected state; its tool tip says why it is red. A port that fails while open is waited
// for: the same device is tried again until it returns, the user disconnects or connects
// elsewhere, or the window closes.

#include <QString>
#include <functional>

#include "link/reconnector.hpp"
#include "state/clock.hpp"

namespace quvo {

// What the link does, as the indicator shows it: dark grey before any Connect, green, red after a
// failed Connect, red while a lost device is waited for, grey after Disconnect.
enum class LinkState { Idle, Connected, ConnectFailed, Lost, Disconnected };

struct LinkStatus {
    LinkState state = LinkState::Idle;
    QString device;  // the device opened, tried or waited for
    QString reason;  // why a Connect failed or the device was lost
};

struct Controls;
struct ProgramState;
class SerialPort;
class Settings;

class Connection {
  public:
    Connection(Controls& controls, ProgramState& state, SerialPort& port, Settings& settings,
               const Clock& clock);

    // Ends any waiting first. A Connect that fails on the device being waited for goes on
    // waiting; any other failure is red at once, with the reason as the indicator's tool tip.
    void connect();
    void disconnect();
    void sendTxtHex();
    // The open port failed: it is closed, the indicator turns red and the readouts read "0", as
    // after a failed connect and a stale-readout reset; then the same device is waited for.
    void onPortFailed();
    // The window is closing: no reconnecting from here on.
    void endWaiting() { reconnector_.cancel(); }
    bool waiting() const { return reconnector_.waiting(); }
    Reconnector& reconnector() { return reconnector_; }

    // The link's state derived from the indicator's colour, with the reason this knows.
    LinkStatus status() const;
    // After every change of the indicator (a failed try while waiting changes nothing).
    std::function<void(const LinkStatus&)> onStatusChanged;

    // The lost device is open again, before its first byte: the byte path starts afresh.
    std::function<void()> onReturned;

  private:
    // The tooltip of 串口号: which device the chosen number opens now.
    void updatePortTip();
    // Green, chart sampling on: after a Connect that opened and after the device came back.
    void showConnected();
    void showWaiting();
    void statusChanged();

    Controls& c_;
    ProgramState& s_;
    SerialPort& port_;
    Settings& settings_;
    const Clock& clock_;
    Reconnector reconnector_;
    LocalTime lostAt_;
    QString lostReason_;
    LinkState reported_ = LinkState::Idle;
};

}  // namespace quvo
