/*
 * Builds the status line as plain UTF-8 bytes, and separately wraps such text in the terminal
 * codes that redraw or clear it in place; nothing here writes or keeps state.
 */
#include "record/status_line.hpp"

#include "text/gbk.hpp"

namespace quvo::record {

namespace {

QByteArray twoDigits(const Text& text) {
    // Pads without cutting: "5" gives "05", empty gives "00", and three digits stay whole.
    return QByteArray::fromStdString(text).rightJustified(2, '0');
}

}  // namespace

QByteArray statusText(const Status& s) {
    QByteArray line = s.device.toUtf8();
    line.append("  ").append(s.state.toUtf8());
    line.append("  ").append(QByteArray::number(s.records));
    line.append(s.records == 1 ? " record" : " records");
    line.append("  ").append(fromGbk(s.volts).toUtf8()).append(" V");
    line.append("  ").append(fromGbk(s.milliamps).toUtf8()).append(" mA");
    line.append("  ").append(QByteArray::fromStdString(s.hours.empty() ? "0" : s.hours));
    line.append(':').append(twoDigits(s.minutes)).append(':').append(twoDigits(s.seconds));
    return line;
}

QByteArray rewriteLine(const QByteArray& text) {
    // Erasing after the text removes a longer old line's tail without blanking the line first.
    return "\r" + text + "\x1b[K";
}

QByteArray clearLine() {
    return "\r\x1b[K";
}

}  // namespace quvo::record
