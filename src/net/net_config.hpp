#pragma once
// What the command line asks of the network: a broker to publish to, an address to serve the live
// page and the metrics on. Parsed and checked here, so that a bad value is refused before the
// meter is touched.

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "net/outbound_queue.hpp"

namespace quvo::net {

// A password, held in one buffer however often the config that carries it is copied, and wiped
// when the last copy goes.
class Secret {
  public:
    Secret() = default;
    explicit Secret(QByteArrayView bytes);
    bool isEmpty() const { return bytes_ == nullptr || bytes_->size() <= 1; }
    // Ends in a NUL, for the broker's client; never null.
    const char* data() const { return bytes_ == nullptr ? "" : bytes_->data(); }

  private:
    std::shared_ptr<std::vector<char>> bytes_;
};

struct MqttConfig {
    QString host;
    quint16 port = 1883;
    bool tls = false;        // mqtts://
    QString prefix;          // topics are PREFIX/record, PREFIX/event, PREFIX/result, PREFIX/status
    QString caFile;          // --mqtt-cafile; empty: the system's certificates (mqtts only)
    QString user;            // --mqtt-user
    Secret password;         // from --mqtt-password-file, never from the command line
    bool discovery = false;  // --mqtt-discovery: Home Assistant's configs
    QString clientId;        // empty: one made from the host name and the process
    // The most the messages waiting for the broker may take (--mqtt-queue-mb).
    std::size_t queueBytes = OutboundQueue::kDefaultBytes;
    // How long a connection may wait for the broker's answer to it before it is given up.
    std::chrono::milliseconds answerTimeout{10000};
};

struct HttpConfig {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 0;
    // --http-host: more names a request's Host may give (lower case), besides the listening
    // address and localhost.
    QStringList hosts;
};

struct NetConfig {
    std::optional<MqttConfig> mqtt;
    std::optional<HttpConfig> http;
};

// The topic prefix when the URL names none.
inline constexpr const char* kDefaultPrefix = "quvo";

// "mqtt://HOST[:PORT][/PREFIX]" or "mqtts://…" into `config` (host, port, tls, prefix); an error
// text naming what is wrong otherwise.
std::optional<QString> parseMqttUrl(const QString& url, MqttConfig& config);

// "PORT", "ADDR:PORT" or "[V6ADDR]:PORT": loopback unless an address is given.
std::optional<QString> parseHttpAddress(const QString& text, HttpConfig& config);

// A name for --http-host: a DNS name (letters, digits, '-' and '.'), lower-cased; an error text
// otherwise.
std::optional<QString> parseHttpHost(const QString& text, QString& name);

// Whether a request's Host header names this server: the listening address (any address of the
// machine when it listens on all of them), localhost or a --http-host name, with any port. A page
// from elsewhere that a rebound DNS name brings here gives its own name and is refused.
bool hostAllowed(QByteArrayView host, const HttpConfig& config);

// The password: the file's first line. Refused (an error text) when the file cannot be read or
// when its group or others may read it, as a password must not be: the file opened once, and
// what was opened is what is checked and read.
std::optional<QString> readPasswordFile(const QString& path, Secret& password);

}  // namespace quvo::net
