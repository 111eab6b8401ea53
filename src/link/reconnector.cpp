/*
 * A repeating timer drives the tries, and its running state is the only record of waiting.
 */
#include "link/reconnector.hpp"

#include "link/serial_port.hpp"

namespace quvo {

Reconnector::Reconnector(SerialPort& port) : port_(port) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { tryOnce(); });
}

void Reconnector::begin() {
    if (!waiting()) {
        timer_.start(period_);
    }
}

void Reconnector::cancel() {
    timer_.stop();
}

void Reconnector::tryOnce() {
    if (port_.reopen()) {
        // The timer stops before the callback, so a handler may call begin again.
        cancel();
        if (onReturned) {
            onReturned();
        }
    } else if (onTryFailed) {
        onTryFailed();
    }
}

}  // namespace quvo
