#pragma once
// Connect, Disconnect and the TXT<=>HEX command. The indicator's fill colour is the only record of
// the connected state.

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
};

}  // namespace quvo
