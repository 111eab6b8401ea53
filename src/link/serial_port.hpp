#pragma once
// The serial port control of the window: port number, baud rate and parity settings with fixed
// 8 data bits, 1 stop bit and no flow control; start, stop and a blocking send; the received bytes
// one at a time or in runs, in arrival order, on the window's thread.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

class QSerialPort;
class QSocketNotifier;

namespace quvo {

class SerialPort final : public QObject {
    Q_OBJECT
  public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    int portNumber() const { return portNumber_; }
    void setPortNumber(int number);  // below 1 stored as 1
    int baudRate() const { return baudRate_; }
    void setBaudRate(int baud);  // below 0 stored as 0
    int parity() const { return parity_; }
    void setParity(int parity);  // 0 none, 1 odd, 2 even, 3 mark, 4 space; clamped to 0..4

    // Names the device that a port number opens; set by the owner (settings, machine's ports).
    std::function<QString(int)> deviceForPort;

    // Closes first, then opens and configures the port and discards what the driver holds.
    bool start();
    // As start, on the device the last start named (deviceForPort is not asked again), with the
    // present line settings: for finding a lost device again under its old name.
    bool reopen();
    // Stops receiving and closes; harmless when closed. Undelivered bytes are dropped.
    void stop();
    // Discards unread input, writes, waits for completion; true at once for nothing to send.
    bool sendData(std::span<const std::uint8_t> bytes);
    bool isOpen() const;

    // After each delivery, leave the driver's bytes there for this long (0, the default: read each
    // run as it arrives), so a program that only records wakes once a pause, not at every run the
    // adapter hands over. Bytes, order and what stop and sendData drop are unchanged; a byte comes
    // up to a pause later. A pause lets at most about 1 KiB wait at the line's rate, none follows a
    // read of more than 2 KiB (a device that ignores the rate), and a quiet line's next byte comes
    // at once. Without a socket notifier in Qt's port, every run is read as it arrives.
    void setReadPause(std::chrono::milliseconds pause);
    // A pause runs: the driver's bytes wait for its end.
    bool readPaused() const { return pauseTimer_.isActive(); }
    // The device the last start opened or tried to open.
    QString devicePath() const { return devicePath_; }
    // Why the last start or reopen failed, in a user's words ("not found", "permission
    // denied …"); "" after a successful one.
    QString failureReason() const { return failureReason_; }
    // The last start or reopen failed for a reason that waiting does not mend: the device may
    // not be opened (permission denied) or is no serial device at all. A device that is not there
    // (yet), or that another program holds, may come free by itself.
    bool failureLasts() const { return failureLasts_; }

    std::function<void(int)> onByteReceived;  // 0..255
    // When set, taken instead of onByteReceived: the bytes not yet delivered, in arrival order;
    // it takes at least one from the front, as if each had gone to onByteReceived, and returns
    // how many it took (the rest come in the next call). A stop() inside it drops the rest as
    // a stop inside onByteReceived does. The bytes are valid only until it runs another
    // handler: one that reads the port (sendData) may move them.
    std::function<std::size_t(std::span<const std::uint8_t>)> onBytesReceived;
    std::function<void(int)> onLineEvent;  // line-state code 1..10
    // The open port failed for good (unplugged, far side gone) and has been closed.
    std::function<void()> onFailure;

  private:
    void readAvailable();
    void deliverPending();
    void pauseReading();
    void resumeReading();
    void handleError(int error);
    bool open();
    bool finishOpen();
    QString describeOpenError();

    std::unique_ptr<QSerialPort> port_;
    QString devicePath_;
    QString failureReason_;
    bool failureLasts_ = false;
    int portNumber_ = 5;
    int baudRate_ = 38400;
    int parity_ = 2;

    std::chrono::milliseconds readPause_{0};
    // Qt's notifier of the open port's input, found at each open; a pause turns it off.
    QPointer<QSocketNotifier> readNotifier_;
    QTimer pauseTimer_;

    // Bytes read from the driver and not yet delivered, and the next one to deliver. A handler
    // that runs the event loop, or a read inside sendData, only appends here; the one delivery
    // loop running keeps the order.
    QByteArray pending_;
    qsizetype next_ = 0;
    bool started_ = false;  // from a successful start to the next stop
    bool delivering_ = false;
    bool writing_ = false;
    // Counts starts and stops, so that a failure reported late never touches a port opened or
    // closed since.
    unsigned session_ = 0;
};

}  // namespace quvo
