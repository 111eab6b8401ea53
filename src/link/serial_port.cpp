#include "link/serial_port.hpp"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <algorithm>

#include "link/serial_line.hpp"

// The port works on the window's thread: Qt's serial port reads the device asynchronously through
// the event loop (readyRead), so no worker thread is needed to keep bytes flowing while handlers
// run, and every byte reaches onByteReceived on the window's thread, in arrival order.

namespace quvo {

SerialPort::SerialPort(QObject* parent) : QObject(parent), port_(std::make_unique<QSerialPort>()) {
    QObject::connect(port_.get(), &QSerialPort::readyRead, this, &SerialPort::readAvailable);
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, this,
                     [this](QSerialPort::SerialPortError error) { handleError(error); });
}

SerialPort::~SerialPort() {
    stop();
}

void SerialPort::setPortNumber(int number) {
    portNumber_ = std::max(number, 1);
}

void SerialPort::setBaudRate(int baud) {
    baudRate_ = std::max(baud, 0);
}

void SerialPort::setParity(int parity) {
    parity_ = std::clamp(parity, 0, 4);
}

bool SerialPort::isOpen() const {
    return port_->isOpen();
}

bool SerialPort::start() {
    stop();
    ++session_;
    devicePath_ = deviceForPort ? deviceForPort(portNumber_) : QString();
    // Qt refuses a baud rate of 0 only after it has half-configured the device, and does not put
    // the line settings back; a pseudo-terminal left so refuses every later open with a parity.
    if (devicePath_.isEmpty() || baudRate_ <= 0) {
        return false;
    }
    port_->setPortName(devicePath_);
    // The line settings go in before the open, which applies them in one step. Set one by one on
    // an open pseudo-terminal, the parity would fail: its driver drops the parity bit, and the C
    // library reports a change that altered nothing else as refused.
    const bool configured =
        port_->setBaudRate(baudRate_) && port_->setDataBits(QSerialPort::Data8) &&
        port_->setParity(toQtParity(parity_)) && port_->setStopBits(QSerialPort::OneStop) &&
        port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured || !port_->open(QIODevice::ReadWrite) || !finishOpen()) {
        stop();
        return false;
    }
    started_ = true;
    return true;
}

bool SerialPort::finishOpen() {
    // RTS is asserted where the device has the line; a pseudo-terminal has none and says so.
    // DTR stays as the driver has it.
    if (!port_->setRequestToSend(true)) {
        if (port_->error() != QSerialPort::UnsupportedOperationError) {
            return false;
        }
        port_->clearError();
    }
    // Whatever the driver held from before the open (a pseudo-terminal keeps it) is not ours.
    return port_->clear(QSerialPort::AllDirections);
}

void SerialPort::stop() {
    started_ = false;
    if (port_->isOpen()) {
        port_->close();
    }
    port_->clearError();
    pending_.clear();
    next_ = 0;
}

bool SerialPort::sendData(std::span<const std::uint8_t> bytes) {
    if (!port_->isOpen()) {
        return false;
    }
    if (bytes.empty()) {
        return true;
    }
    // Bytes the driver still holds unread are dropped, as the meter's command expects a clean
    // line; bytes already taken from the driver are still delivered. The output side is not
    // discarded: a byte written a moment ago may still be on its way out of the driver (the 88
    // before the 84), and discarding it would cut the command.
    port_->clear(QSerialPort::Input);
    if (!port_->isOpen()) {
        return false;  // the clear found the device gone
    }

    writing_ = true;
    bool ok = port_->write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
    const QDeadlineTimer deadline(writeTimeout(bytes.size()));
    while (ok && port_->isOpen() && port_->bytesToWrite() > 0) {
        ok = port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    }
    ok = ok && port_->isOpen();
    writing_ = false;

    // Bytes read while waiting are delivered after the caller's handler, never inside the write.
    if (!delivering_ && (next_ < pending_.size() || port_->bytesAvailable() > 0)) {
        QMetaObject::invokeMethod(this, &SerialPort::deliverPending, Qt::QueuedConnection);
    }
    return ok;
}

void SerialPort::readAvailable() {
    pending_.append(port_->readAll());
    if (!delivering_ && !writing_) {
        deliverPending();
    }
}

void SerialPort::deliverPending() {
    if (delivering_) {
        return;
    }
    delivering_ = true;
    const QPointer<SerialPort> alive(this);
    // stop() inside a handler empties pending_, which ends the loop: the rest is dropped.
    for (;;) {
        if (next_ == pending_.size()) {
            // Qt does not signal bytes it read while its readyRead was running (a handler that
            // ran the event loop): take them now, or they would wait for the next byte to come.
            if (!port_->isOpen() || port_->bytesAvailable() == 0) {
                break;
            }
            pending_.append(port_->readAll());
        }
        const int value = static_cast<std::uint8_t>(pending_[next_]);
        ++next_;
        if (onByteReceived) {
            onByteReceived(value);
        }
        if (!alive) {
            return;
        }
    }
    pending_.clear();
    next_ = 0;
    delivering_ = false;
}

void SerialPort::handleError(int error) {
    // Qt 6 reports no line errors (parity, framing, break), so lineEvent is never raised here.
    // A read or resource error on an open port means the device is gone (adapter unplugged, far
    // side of a pseudo-terminal closed); Qt would repeat it on every pass of the event loop.
    // Close at once and report it as an event of its own, after whatever handler is running.
    if (!started_ || (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)) {
        return;
    }
    stop();
    const unsigned failed = session_;
    QMetaObject::invokeMethod(
        this,
        [this, failed] {
            if (failed == session_ && !port_->isOpen() && onFailure) {
                onFailure();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace quvo
