#pragma once
// Connect, Disconnect and the TXT<=>HEX command. The indicator's fill colour is the only record of
// the connected state.

#include <QObject>
#include <memory>

namespace quvo {

struct Controls;
struct ProgramState;
class SerialPort;
class Settings;

class Connection {
  public:
    Connection(Controls& controls, ProgramState& state, SerialPort& port, Settings& settings);

    void connect();
    void disconnect();
    void sendTxtHex();
    // The open port failed for good: it is closed, the indicator turns red and the readouts
    // read "0", as after a failed connect and a stale-readout reset.
    void onPortFailed();

  private:
    // The tooltip of 串口号: which device the chosen number opens now.
    void updatePortTip();

    Controls& c_;
    ProgramState& s_;
    SerialPort& port_;
    Settings& settings_;
    // Keeps the tooltip current (selection changes, hovering); goes with this object.
    std::unique_ptr<QObject> portTipWatcher_;
};

}  // namespace quvo
