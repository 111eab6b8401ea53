#pragma once
// How the program's line settings map onto Qt's serial port.

#include <QSerialPort>
#include <chrono>
#include <cstddef>

namespace quvo {

// The program numbers the parities 0 none, 1 odd, 2 even, 3 mark, 4 space (the order of the
// parity list); Qt's enum gives them other values, so map by name. Out-of-range values clamp.
inline QSerialPort::Parity toQtParity(int parity) {
    switch (parity) {
        case 1:
            return QSerialPort::OddParity;
        case 2:
            return QSerialPort::EvenParity;
        case 3:
            return QSerialPort::MarkParity;
        default:
            return parity >= 4 ? QSerialPort::SpaceParity : QSerialPort::NoParity;
    }
}

// The write timeouts of the line: 1000 ms for each byte plus 1000 ms.
inline std::chrono::milliseconds writeTimeout(std::size_t byteCount) {
    constexpr std::chrono::milliseconds kEach{1000};
    return kEach * static_cast<long long>(byteCount) + kEach;
}

}  // namespace quvo
