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
                       Settings& settings, const Clock& clock)
    : c_(controls), s_(state), port_(port), settings_(settings), clock_(clock), reconnector_(port) {
    reconnector_.onReturned = [this] {
        if (onReturned) {
            onReturned();
        }
        showConnected();
        statusChanged();
    };
    reconnector_.onTryFailed = [this] { showWaiting(); };
    // The tip names the device a Connect would open at the moment it shows (the Ports section
    // and the plugged-in adapters may have changed); choosing a number looks nothing up.
    c_.串口号.onToolTipWanted = [this] { updatePortTip(); };
}

void Connection::connect() {
    const QString waitedFor = reconnector_.waiting() ? port_.devicePath() : QString();
    reconnector_.cancel();
    port_.setPortNumber(textToInt(c_.串口号.text()));
    port_.setBaudRate(textToInt(c_.波特率.text()));
    port_.setParity(c_.校验组合框.selectedIndex());
    if (port_.start()) {
        showConnected();
    } else if (!waitedFor.isEmpty() && port_.devicePath() == waitedFor) {
        // The lost meter's own device, not back yet (Timers runs Connect too): keep waiting.
        reconnector_.begin();
        showWaiting();
    } else {
        c_.外形框1.setFillColour(kIndicatorFailed);
        c_.外形框1.setToolTip(QStringLiteral("Connect failed: %1").arg(port_.failureReason()));
        reported_ = LinkState::Idle;  // every failed Connect is news
    }
    settings_.saveSettings();
    statusChanged();
}

LinkStatus Connection::status() const {
    LinkStatus status;
    status.device = port_.devicePath();
    switch (c_.外形框1.fillColour()) {
        case kIndicatorConnected:
            status.state = LinkState::Connected;
            break;
        case kIndicatorFailed:
            if (reconnector_.waiting()) {
                status.state = LinkState::Lost;
                status.reason = lostReason_;
            } else {
                status.state = LinkState::ConnectFailed;
                status.reason = port_.failureReason();
            }
            break;
        case kIndicatorDisconnected:
            status.state = LinkState::Disconnected;
            break;
        default:
            status.state = LinkState::Idle;
    }
    return status;
}

void Connection::statusChanged() {
    const LinkStatus now = status();
    if (now.state == reported_) {
        return;
    }
    reported_ = now.state;
    if (onStatusChanged) {
        onStatusChanged(now);
    }
}

void Connection::showConnected() {
    c_.外形框1.setFillColour(kIndicatorConnected);
    c_.外形框1.setToolTip(QStringLiteral("Connected to %1").arg(port_.devicePath()));
    c_.时钟3.setPeriod(1000);
}

void Connection::showWaiting() {
    const QString since =
        dateTimeOf(lostAt_, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString tip = QStringLiteral("The meter went away. Waiting for %1 to return, since %2.")
                      .arg(port_.devicePath(), since);
    if (!port_.failureReason().isEmpty()) {
        tip += QStringLiteral("\nLast try: %1").arg(port_.failureReason());
    }
    c_.外形框1.setFillColour(kIndicatorFailed);
    c_.外形框1.setToolTip(tip);
}

void Connection::disconnect() {
    reconnector_.cancel();
    c_.外形框1.setToolTip({});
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
    statusChanged();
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
    // The port is already closed; shown as a failed connect. Chart timer, elapsed clock and
    // recording carry on, and follow the meter's frames again once it is back.
    lostAt_ = clock_.now();
    // The port gives no reason of its own (its error text is stale by then).
    lostReason_ = QStringLiteral("%1 closed or was unplugged").arg(port_.devicePath());
    c_.zeroLiveReadouts();
    reconnector_.begin();
    showWaiting();
    statusChanged();
}

void Connection::updatePortTip() {
    // The number a Connect would use: nothing selected counts as port 1.
    const int number = std::max(textToInt(c_.串口号.text()), 1);
    const QString device = deviceForPort(number, settings_);
    QString tip = device.isEmpty()
                      ? QStringLiteral("Port %1: no serial device found").arg(number)
                      : QStringLiteral("Port %1 opens %2").arg(QString::number(number), device);
    // A port number that could not be stored says so first.
    if (const QString unsaved = settings_.unsavedReason("Port"); !unsaved.isEmpty()) {
        tip = unsaved + QLatin1Char('\n') + tip;
    }
    c_.串口号.setToolTip(tip);
}

}  // namespace quvo
