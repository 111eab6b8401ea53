#include "link/serial_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QSerialPort>
#include <QSocketNotifier>
#include <algorithm>

#include "link/serial_line.hpp"

// The port works on the window's thread: Qt's serial port reads the device asynchronously through
// the event loop (readyRead), so no worker thread is needed to keep bytes flowing while handlers
// run, and every byte reaches onByteReceived on the window's thread, in arrival order.

namespace quvo {

namespace {

// How long a read pause may last at a line rate: no longer than the line takes to bring this many
// bytes, well within what a serial driver holds (4 KiB and more), so nothing is lost to a pause.
constexpr long long kMostBytesWaiting = 1024;
constexpr qsizetype kNoPauseAfter = 2 * kMostBytesWaiting;

// Linux numbers the devices of pseudo-terminal slaves (/dev/pts/N) with these majors.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

bool isPseudoTerminal(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned number = major(st.st_rdev);
    return number >= kFirstPtySlaveMajor && number <= kLastPtySlaveMajor;
}

// A pseudo-terminal keeps the settings of the last program that had it open, even a killed one.
// Its driver drops the parity bit, so asking for parity on a line already set so changes nothing
// and the C library calls it refused; a line put back as new (raw, no CLOCAL, no parity flags)
// differs in a flag every open sets, and takes the settings again.
bool resetPseudoTerminal(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    termios tio{};
    bool ok = ::tcgetattr(fd, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        tio.c_iflag &= ~static_cast<tcflag_t>(IGNPAR | INPCK);
        tio.c_cflag &= ~static_cast<tcflag_t>(CLOCAL | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        ok = ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace

SerialPort::SerialPort(QObject* parent) : QObject(parent), port_(std::make_unique<QSerialPort>()) {
    QObject::connect(port_.get(), &QSerialPort::readyRead, this, &SerialPort::readAvailable);
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, this,
                     [this](QSerialPort::SerialPortError error) { handleError(error); });
    pauseTimer_.setSingleShot(true);
    QObject::connect(&pauseTimer_, &QTimer::timeout, this, &SerialPort::resumeReading);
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

void SerialPort::setReadPause(std::chrono::milliseconds pause) {
    readPause_ = std::max(pause, std::chrono::milliseconds{0});
}

bool SerialPort::start() {
    stop();
    devicePath_ = deviceForPort ? deviceForPort(portNumber_) : QString();
    return open();
}

bool SerialPort::reopen() {
    stop();
    return open();
}

bool SerialPort::open() {
    ++session_;
    failureReason_.clear();
    failureLasts_ = false;
    if (devicePath_.isEmpty()) {
        failureReason_ = QStringLiteral("no serial device for port %1").arg(portNumber_);
        return false;
    }
    // Qt refuses a baud rate of 0 only after it has half-configured the device, and does not put
    // the line settings back; a pseudo-terminal left so refuses every later open with a parity.
    if (baudRate_ <= 0) {
        failureReason_ = QStringLiteral("baud rate %1 is not a line rate").arg(baudRate_);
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
    bool opened = configured && port_->open(QIODevice::ReadWrite);
    if (!opened && configured && port_->error() != QSerialPort::DeviceNotFoundError &&
        port_->error() != QSerialPort::PermissionError && isPseudoTerminal(devicePath_) &&
        resetPseudoTerminal(devicePath_)) {
        // Only a pseudo-terminal, and only once its settings were refused: a real serial port
        // that refuses a setting stays a failed start.
        port_->clearError();
        opened = port_->open(QIODevice::ReadWrite);
    }
    if (!opened || !finishOpen()) {
        failureReason_ = describeOpenError();
        stop();
        return false;
    }
    started_ = true;
    // Qt's port reads its input when this notifier of its descriptor fires (a child of the port,
    // made or turned on by each open); none where Qt reads another way.
    readNotifier_ = nullptr;
    for (QSocketNotifier* notifier : port_->findChildren<QSocketNotifier*>()) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == port_->handle() &&
            notifier->isEnabled()) {
            readNotifier_ = notifier;
        }
    }
    return true;
}

QString SerialPort::describeOpenError() {
    const QByteArray path = QFile::encodeName(devicePath_);
    switch (port_->error()) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("%1 not found").arg(devicePath_);
        case QSerialPort::PermissionError:
            // Qt says so both for a device we may not open and for one another program holds.
            if (::access(path.constData(), R_OK | W_OK) == 0) {
                return QStringLiteral("%1 is busy: another program has it open").arg(devicePath_);
            }
            failureLasts_ = true;
            return QStringLiteral(
                       "%1: permission denied. Add yourself to the group that owns it "
                       "(sudo usermod -aG dialout $USER), then log in again")
                .arg(devicePath_);
        default:
            break;
    }
    // A file, a folder or a device that takes no line settings (/dev/null): no meter is behind it.
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 &&
        (!S_ISCHR(info.st_mode) || port_->error() == QSerialPort::UnsupportedOperationError)) {
        failureLasts_ = true;
        return QStringLiteral("%1 is not a serial device").arg(devicePath_);
    }
    return QStringLiteral("%1: %2").arg(devicePath_, port_->errorString());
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
    // A failure found before this stop and not yet reported is not reported: the owner closed
    // the port on purpose (Disconnect, the window closing) and must not hear of a loss after it.
    ++session_;
    started_ = false;
    pauseTimer_.stop();
    readNotifier_ = nullptr;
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
    // Unread input is dropped: the meter's command expects a clean line (bytes already taken are
    // still delivered). Output stays: the 88 before the 84 may still be leaving the driver.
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
    const qsizetype before = pending_.size();
    pending_.append(port_->readAll());
    const qsizetype bytesRead = pending_.size() - before;
    if (!delivering_ && !writing_) {
        deliverPending();
        // A read that brought more than a pause lets wait came from a line faster than its rate
        // says (a device that ignores the rate, a flood): it is read on as fast as it comes.
        if (bytesRead < kNoPauseAfter) {
            pauseReading();
        }
    }
}

void SerialPort::pauseReading() {
    if (readPause_.count() <= 0 || !started_ || readNotifier_ == nullptr ||
        pauseTimer_.isActive()) {
        return;
    }
    // The line's bytes a second at 10 bits a byte (8 data bits, start and stop; a parity bit only
    // makes the line slower).
    const long long bytesPerSecond = std::max(baudRate_ / 10, 1);
    const std::chrono::milliseconds longest{kMostBytesWaiting * 1000 / bytesPerSecond};
    const std::chrono::milliseconds pause = std::min(readPause_, longest);
    if (pause.count() <= 0) {
        return;
    }
    readNotifier_->setEnabled(false);
    pauseTimer_.start(pause);
}

void SerialPort::resumeReading() {
    // What came during the pause is read in the next pass of the event loop, and its delivery
    // starts the next pause; on a quiet line the notifier stays on and waits for the next byte.
    if (started_ && readNotifier_ != nullptr) {
        readNotifier_->setEnabled(true);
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
        if (onBytesReceived) {
            // A run of bytes at a time; a stop (or a new start) inside it empties pending_ and
            // leaves next_ where the stop put it.
            const qsizetype from = next_;
            const unsigned session = session_;
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(pending_.constData()) + from,
                static_cast<std::size_t>(pending_.size() - from));
            const std::size_t took = onBytesReceived(bytes);
            if (!alive) {
                return;
            }
            if (session == session_) {
                next_ =
                    from + static_cast<qsizetype>(std::clamp<std::size_t>(took, 1, bytes.size()));
            }
            continue;
        }
        const int value = static_cast<std::uint8_t>(pending_.constData()[next_]);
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
    // Qt 6 reports no line errors (parity, framing, break), so lineEvent is never raised here. A
    // read or resource error means the device is gone, and Qt would repeat it every pass: close at
    // once and report it as an event of its own, after whatever handler is running.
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
