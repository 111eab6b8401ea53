#include "link/connection.hpp"
namespace quvo {
Connection::Connection(Controls& c, ProgramState& s, SerialPort& p, Settings& st) : c_(c), s_(s), port_(p), settings_(st) {}
void Connection::connect() {}
void Connection::disconnect() {}
void Connection::sendTxtHex() {}
void Connection::onPortFailed() {}
}  // namespace quvo
