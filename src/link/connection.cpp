#include "link/connection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "link/port_names.hpp"
#include "link/serial_port.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"
#include "state/settings.hpp"

namespace quvo {

Connection::Connection(Controls& controls, ProgramState& state, SerialPort& port,
                       Settings& settings)
    : c_(controls), s_(state), port_(port), settings_(settings) {
    // The tip names the device a Connect would open at the moment it shows (the Ports section
    // and the plugged-in adapters may have changed); choosing a number looks nothing up.
    c_.串口号.onToolTipWanted = [this] { updatePortTip(); };
}

void Connection::connect() {
    port_.setPortNumber(textToInt(c_.串口号.text()));
    port_.setBaudRate(textToInt(c_.波特率.text()));
    port_.setParity(c_.校验组合框.selectedIndex());
    if (port_.start()) {
        c_.外形框1.setFillColour(kIndicatorConnected);
        c_.时钟3.setPeriod(1000);
    } else {
        c_.外形框1.setFillColour(kIndicatorFailed);
    }
    settings_.saveSettings();
}

void Connection::disconnect() {
    port_.stop();
    c_.时钟3.setPeriod(0);
    c_.记录数据选择框.setChecked(0);
    c_.zeroLiveReadouts();
    c_.临时转换框.setText("");
    c_.温度显示框.setText("0");
    c_.外形框1.setFillColour(kIndicatorDisconnected);
    s_.timingActive = 0;
    c_.时钟1.setPeriod(0);
    c_.按钮2.setCaption("Timers");
}

void Connection::sendTxtHex() {
    if (!c_.connected()) {
        return;
    }
    // Two separate writes, as the meter expects; the results do not matter to the program.
    port_.sendData(std::array<std::uint8_t, 1>{88});
    port_.sendData(std::array<std::uint8_t, 1>{84});
}

void Connection::onPortFailed() {
    // The port is already closed. Shown as a failed connect; the readouts no longer follow the
    // meter. Chart timer, elapsed clock and recording carry on, as after a failed reconnect.
    c_.外形框1.setFillColour(kIndicatorFailed);
    c_.zeroLiveReadouts();
}

void Connection::updatePortTip() {
    // The number a Connect would use: nothing selected counts as port 1.
    const int number = std::max(textToInt(c_.串口号.text()), 1);
    const QString device = deviceForPort(number, settings_);
    const QString tip =
        device.isEmpty() ? QStringLiteral("Port %1: no serial device found").arg(number)
                         : QStringLiteral("Port %1 opens %2").arg(QString::number(number), device);
    c_.串口号.setToolTip(tip);
}

}  // namespace quvo
