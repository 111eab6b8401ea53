#include "link/serial_port.hpp"
#include <QSerialPort>
namespace quvo {
SerialPort::SerialPort(QObject* parent) : QObject(parent) {}
SerialPort::~SerialPort() = default;
void SerialPort::setPortNumber(int n) { portNumber_ = n < 1 ? 1 : n; }
void SerialPort::setBaudRate(int b) { baudRate_ = b < 0 ? 0 : b; }
void SerialPort::setParity(int p) { parity_ = p < 0 ? 0 : (p > 4 ? 4 : p); }
bool SerialPort::start() { return false; }
void SerialPort::stop() {}
bool SerialPort::sendData(std::span<const std::uint8_t>) { return false; }
bool SerialPort::isOpen() const { return false; }
void SerialPort::readAvailable() {}
void SerialPort::handleError(int) {}
}  // namespace quvo
