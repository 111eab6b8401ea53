#pragma once
// The real parts around a networked recorder, each started by the test on a free loopback port
// and stopped by it: a mosquitto broker, a subscriber that keeps its session, the recorder with
// a pseudo-terminal meter, and a tool's run to its end.

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>
#include <functional>
#include <memory>

namespace quvo::net::test {

// A TCP port on 127.0.0.1 that nothing listens on just now.
quint16 freePort();

// The tool's full path; a test that needs it fails (never skips) when it is missing, naming the
// Debian package that scripts/test installs.
QString tool(const QString& name, const char* package);

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Run runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
            int timeoutMs = 20000);

// Waits, running the event loop, until `done` holds or `ms` pass; tells which.
bool waitFor(const std::function<bool()>& done, int ms);

// A private broker: listener on 127.0.0.1 only, anonymous, persistent in its own folder (as
// root it keeps root, or it could not write there and would lose queued messages on restart).
class Broker {
  public:
    // `settings`: more lines for its configuration (a TLS listener's files, a password file).
    explicit Broker(QByteArray settings = {});
    ~Broker();
    // Starts it, or again after stop() on the same port.
    bool start();
    void stop();  // SIGTERM: it saves its sessions and queued messages
    quint16 port() const { return port_; }
    QString url(const QString& prefix) const;

  private:
    QTemporaryDir dir_;
    QByteArray settings_;
    quint16 port_;
    bool started_ = false;
    QProcess process_;
};

// mosquitto_sub at QoS 1 with a session kept across its own and the broker's restarts; started
// again whenever it ends. Collects each message's payload, one per line.
class Subscriber {
  public:
    Subscriber(const Broker& broker, const QString& topic, const QString& clientId);
    ~Subscriber();
    QList<QByteArray> lines();

  private:
    void launch();
    const Broker& broker_;
    QString topic_;
    QString clientId_;
    QProcess process_;
    QByteArray buffer_;
    bool stopping_ = false;
};

// An HTTP GET (or another method) over a plain socket: the status line with the headers, and
// the body.
struct Reply {
    QByteArray head;
    QByteArray body;
};
Reply httpGet(quint16 port, const QByteArray& path, const QByteArray& method = "GET");

// A client on a plain socket of its own, so that nothing reads for it unless the test does (a
// QTcpSocket reads whatever comes whenever the event loop runs).
class RawClient {
  public:
    // `receiveBuffer`: the system's buffer for what comes in, in bytes; 0 leaves its own.
    explicit RawClient(quint16 port, int receiveBuffer = 0);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }
    // Sends all of `data`; false when the server has closed the connection (or not all of it
    // could go within `ms`).
    bool send(const QByteArray& data, int ms = 3000);
    // Whether the server closes the connection (an end or a reset) within `ms`; what it sent
    // before is read and kept in `received` when given, else dropped.
    bool closedWithin(int ms, QByteArray* received = nullptr);
    // What came, read now without waiting.
    QByteArray readNow();

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// Headless Chromium on a page, driven over its DevTools protocol.
class Browser {
  public:
    Browser();
    ~Browser();
    // Starts the browser on `url` and connects to the page; false when it cannot.
    bool open(const QString& url, int width = 1000, int height = 760);
    // The expression's value in the page (by value), or undefined on failure.
    QJsonValue evaluate(const QString& expression);
    QImage screenshot();
    // A DevTools command and its result (empty on failure), e.g. Emulation.* for a phone.
    QJsonObject call(const QString& method, const QJsonObject& params = {});

  private:
    QTemporaryDir profile_;
    QProcess process_;
    std::unique_ptr<QWebSocket> socket_;
    int nextId_ = 1;
    QList<QJsonObject> answers_;
};

// The retained message on `topic`, or empty when none comes within a second or two.
QByteArray retained(const Broker& broker, const QString& topic);

}  // namespace quvo::net::test
