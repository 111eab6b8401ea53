/*
 * Turns settings given as text into checked values for the broker connection and the HTTP server,
 * and decides whether a request's Host header names this server. A parser returns nothing on
 * success and a text for the user on failure, and its output may be used only after success, since
 * a failing one can already have written part of its config. The host check builds on what the
 * HTTP parsers store: the listening address, and names in lower case without a final dot. No host
 * name is looked up here.
 */
#include "net/net_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace quvo::net {

namespace {

// Takes an int so that the range is checked before callers narrow the value to 16 bits; 0 is
// refused.
bool validPort(int port) {
    return port >= 1 && port <= 65535;
}

// The broker's client refuses a topic with a control character at every publish, and the will
// with it: nothing would ever reach the broker.
bool topicCharacter(uint c) {
    // Refuses the control ranges 0x00 to 0x1f and 0x7f to 0x9f; the argument is a whole code
    // point, not a UTF-16 unit.
    return c >= 0x20 && (c < 0x7f || c > 0x9f);
}

// The URL as it may be shown: without the user and password it may carry, valid or not.
QString shown(const QString& text) {
    const qsizetype from = text.indexOf(QLatin1String("://"));
    if (from < 0) {
        return text;
    }
    const qsizetype authority = from + 3;
    qsizetype end = text.indexOf(QLatin1Char('/'), authority);
    if (end < 0) {
        end = text.size();
    }
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority) {
        return text;
    }
    return text.left(authority) + QStringLiteral("…") + text.mid(at);
}

}  // namespace

// The refusals come before the first write to config, except those for the port and the prefix,
// which need values worked out on the way. Messages quote the text from shown(), not the URL as
// given.
std::optional<QString> parseMqttUrl(const QString& given, MqttConfig& config) {
    const QUrl url(given, QUrl::TolerantMode);
    const QString text = shown(given);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        return QStringLiteral("'%1' is not mqtt://HOST[:PORT]/PREFIX or mqtts://…").arg(text);
    }
    if (url.host().isEmpty()) {
        return QStringLiteral("'%1' names no host").arg(text);
    }
    if (!url.userInfo().isEmpty()) {
        // A password in the URL would be on the command line, readable by every user.
        return QStringLiteral(
                   "'%1': give the user with --mqtt-user and the password with "
                   "--mqtt-password-file")
            .arg(text);
    }
    if (url.hasFragment()) {
        // A '#' in a URL starts its fragment: here it was meant as the topic's wildcard.
        return QStringLiteral(
                   "'%1': the prefix must be a topic without wildcards ('#', '+'); records are "
                   "published under it, not subscribed to")
            .arg(text);
    }
    if (url.hasQuery()) {
        return QStringLiteral("'%1': nothing may follow the prefix ('?…')").arg(text);
    }
    config.tls = scheme == QLatin1String("mqtts");
    config.host = url.host();
    const int port = url.port(config.tls ? 8883 : 1883);
    if (!validPort(port)) {
        return QStringLiteral("'%1': no such port").arg(text);
    }
    config.port = static_cast<quint16>(port);
    // Decoded before the checks below, so an encoded wildcard such as "%23" is seen as '#' and
    // refused; a plain '#' was already caught as a fragment.
    QString prefix = url.path(QUrl::FullyDecoded);
    // Slashes at either end are dropped, so "/home/meter/" gives "home/meter", and a path of "/"
    // alone ends up empty and takes the default prefix.
    while (prefix.startsWith(QLatin1Char('/'))) {
        prefix.remove(0, 1);
    }
    while (prefix.endsWith(QLatin1Char('/'))) {
        prefix.chop(1);
    }
    const QList<uint> characters = prefix.toUcs4();
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.contains(QLatin1String("//")) ||
        !std::all_of(characters.begin(), characters.end(), topicCharacter)) {
        return QStringLiteral(
                   "'%1': the prefix must be a topic without wildcards, empty levels or control "
                   "characters")
            .arg(text);
    }
    config.prefix = prefix.isEmpty() ? QLatin1String(kDefaultPrefix) : prefix;
    return std::nullopt;
}

// A port alone, as in "8080" or ":8080", listens on the IPv4 loopback address; other machines can
// reach the server only if an address is given.
std::optional<QString> parseHttpAddress(const QString& text, HttpConfig& config) {
    const auto bad = [&] { return QStringLiteral("'%1' is not PORT or ADDRESS:PORT").arg(text); };
    QString host;
    QString portText = text;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1String("]:"));
        if (close < 0) {
            return bad();
        }
        // For "[::1]:80", close is 4: the host is the 3 characters after the bracket, and the port
        // starts 2 past close, after "]:".
        host = text.mid(1, close - 1);
        portText = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.contains(QLatin1Char(':'))) {
            return bad();  // an IPv6 address goes in brackets
        }
    }
    bool ok = false;
    const int port = portText.toInt(&ok);
    // toInt accepts a leading '+', so it is refused separately; a negative number fails the range
    // check.
    if (!ok || !validPort(port) || portText.startsWith(QLatin1Char('+'))) {
        return bad();
    }
    config.port = static_cast<quint16>(port);
    if (host.isEmpty() || host == QLatin1String("localhost")) {
        config.address = QHostAddress(QHostAddress::LocalHost);
    } else if (!config.address.setAddress(host)) {
        return QStringLiteral("'%1': '%2' is not an IP address").arg(text, host);
    }
    return std::nullopt;
}

// Stores the name in the form hostAllowed() compares with: lower case, without the final dot.
std::optional<QString> parseHttpHost(const QString& text, QString& name) {
    // The lookahead limits the whole name to 253 characters; a label has at most 63 (1 + 61 + 1),
    // with hyphens only inside it.
    static const QRegularExpression kName(
        QStringLiteral("^(?=.{1,253}$)[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]{0,"
                       "61}[a-z0-9])?)*$"));
    QString lower = text.toLower();
    if (lower.endsWith(QLatin1Char('.'))) {
        lower.chop(1);
    }
    if (!kName.match(lower).hasMatch()) {
        return QStringLiteral("'%1' is not a host name").arg(text);
    }
    name = lower;
    return std::nullopt;
}

// Accepts "localhost", a configured name, or a literal address that fits the listening one. The
// port must be digits or empty, but is not compared with config.port.
bool hostAllowed(QByteArrayView header, const HttpConfig& config) {
    const QByteArray text = header.toByteArray().trimmed().toLower();
    QByteArray host;
    QByteArray port;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close < 0) {
            return false;
        }
        host = text.mid(1, close - 1);
        const QByteArray rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(':')) {
            return false;
        }
        port = rest.mid(1);
    } else {
        // Splitting at the first colon makes an IPv6 address without brackets fail below: "::1"
        // leaves an empty host, and "fe80::1" leaves ":1" as the port.
        const qsizetype colon = text.indexOf(':');
        host = colon < 0 ? text : text.left(colon);
        port = colon < 0 ? QByteArray() : text.mid(colon + 1);
    }
    if (host.isEmpty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    // Must come before the name comparison, or "[localhost]" would pass as a name.
    if (text.startsWith('[')) {
        const QHostAddress v6(QString::fromLatin1(host));
        if (v6.protocol() != QAbstractSocket::IPv6Protocol) {
            return false;
        }
    }
    if (host.endsWith('.')) {
        host.chop(1);
    }
    const QString name = QString::fromLatin1(host);
    if (name == QLatin1String("localhost") || config.hosts.contains(name)) {
        return true;
    }
    // An address, never a name: four dotted numbers or a bracketed IPv6 address.
    static const QRegularExpression kDotted(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!text.startsWith('[') && !kDotted.match(name).hasMatch()) {
        return false;
    }
    const QHostAddress address(name);
    if (address.isNull()) {
        return false;
    }
    const QHostAddress& listening = config.address;
    // When listening on all interfaces there is no single address to compare with, so the address
    // family alone decides.
    if (listening == QHostAddress(QHostAddress::AnyIPv4)) {
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    }
    if (listening == QHostAddress(QHostAddress::AnyIPv6) ||
        listening == QHostAddress(QHostAddress::Any)) {
        return true;
    }
    return address.isEqual(listening, QHostAddress::ConvertV4MappedToIPv4);
}

Secret::Secret(QByteArrayView bytes)
    : bytes_(new std::vector<char>(bytes.begin(), bytes.end()), [](std::vector<char>* v) {
          ::explicit_bzero(v->data(), v->size());
          // The wipe must precede the delete; explicit_bzero is used because a memset just before
          // a free may be optimised away.
          delete v;
      }) {
    // The terminator lets the bytes be used as a C string; the vector is therefore one longer than
    // the password.
    bytes_->push_back('\0');
}

// Leaves password untouched on failure. The checks use the open descriptor, not the path, so the
// file examined is the one read even if the path is replaced meanwhile.
std::optional<QString> readPasswordFile(const QString& path, Secret& password) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, which the file
    // type check then refuses.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return QStringLiteral("cannot read '%1': %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("cannot read '%1'").arg(path);
    }
    if (!S_ISREG(info.st_mode)) {
        return QStringLiteral("'%1' is not a file").arg(path);
    }
    // Mode 0600 passes; 0640 and 0604 are refused before anything is read.
    if ((info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        return QStringLiteral("'%1' can be read by other users; make it private (chmod 600 %1)")
            .arg(path);
    }
    // Read into a buffer of its own, wiped before it goes; only the first line is kept.
    std::array<char, 4096> buffer{};
    // Declared after the buffer, so it runs before the buffer goes, on every return below.
    const auto wipe = qScopeGuard([&buffer] { ::explicit_bzero(buffer.data(), buffer.size()); });
    std::size_t size = 0;
    // A read may return fewer bytes than asked for, so it repeats until the end of the file or a
    // full buffer.
    while (size < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return QStringLiteral("cannot read '%1': %2")
                .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    // "pw\r\n" stops at the newline with end at 3, then drops the '\r', leaving 2. An empty file
    // or first line gives an empty password, not an error.
    std::size_t end = 0;
    while (end < size && buffer[end] != '\n') {
        ++end;
    }
    if (end > 0 && buffer[end - 1] == '\r') {
        --end;
    }
    password = Secret(QByteArrayView(buffer.data(), static_cast<qsizetype>(end)));
    return std::nullopt;
}

}  // namespace quvo::net
