#include "net/http_service.hpp"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <future>

namespace quvo::net {

namespace {

using Status = QHttpServerResponder::StatusCode;

// What the page's chart can show: ten minutes at 0.2 s.
constexpr std::size_t kChartPoints = 3000;
constexpr int kKeepAliveMs = 15000;
// What the last events may wait for a slow page at the stop.
constexpr int kLastWordsMs = 250;
// The property that marks a connection as a live page's event stream.
constexpr const char* kLivePage = "quvoLivePage";

const QByteArray kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

QByteArray resource(const char* name) {
    QFile file(QStringLiteral(":/quvo/net/page/%1").arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray jsonString(const QString& text) {
    QByteArray quoted =
        QJsonDocument(QJsonObject{{QStringLiteral("s"), text}}).toJson(QJsonDocument::Compact);
    // {"s":"…"} -> "…"
    return quoted.mid(5, quoted.size() - 6);
}

// One Server-Sent Event: its name, and its data a line at a time. A line break in the data (a
// result's JSON spans lines) would otherwise end the data at its first line.
QByteArray serverSentEvent(const char* name, QByteArray data) {
    data.replace("\r\n", "\n");
    data.replace('\r', '\n');
    QByteArray out = QByteArray("event: ") + name + '\n';
    for (const QByteArray& line : data.split('\n')) {
        out.append("data: ").append(line).append('\n');
    }
    return out.append('\n');
}

QByteArray number(std::optional<double> value) {
    return value ? QByteArray::number(*value, 'g', 12) : QByteArray("null");
}

// The name of a connection's guard among its socket's children.
constexpr const char* kGuardName = "quvo-connection-guard";

// What one connection may hold up: a request must come whole within a while of the connection or
// of its last request (a live page's stream excepted), at most so many bytes of it, and its
// answers may not wait unread beyond the bound of a live page. A client that trickles its
// request, sends one without end or asks without reading is closed, so it can keep neither a
// connection nor the server's memory.
class ConnectionGuard final : public QObject {
  public:
    explicit ConnectionGuard(QTcpSocket* socket) : QObject(socket), socket_(socket) {
        setObjectName(QLatin1String(kGuardName));
        deadline_.setSingleShot(true);
        deadline_.setInterval(HttpService::kIdleMs);
        QObject::connect(&deadline_, &QTimer::timeout, this, [this] {
            if (!socket_->property(kLivePage).toBool()) {
                socket_->abort();
            }
        });
        deadline_.start();
        // Made before the server's own reader, so this sees each piece before it is read.
        QObject::connect(socket, &QIODevice::readyRead, this, [this] { received(); });
    }

    static ConnectionGuard* of(QTcpSocket* socket) {
        return static_cast<ConnectionGuard*>(
            socket->findChild<QObject*>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly));
    }

    // A whole request came: the next one has its own time and size.
    void requestTaken() {
        unanswered_ = 0;
        deadline_.start();
    }

  private:
    void received() {
        unanswered_ += socket_->bytesAvailable();
        if (unanswered_ > HttpService::kMaxRequestBytes ||
            socket_->bytesToWrite() > HttpService::kMaxUnread) {
            // The server's reader, next on this signal, is to read nothing more from it.
            QObject::disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
            socket_->abort();
        }
    }

    QTcpSocket* socket_;
    QTimer deadline_;
    qint64 unanswered_ = 0;  // bytes since the last whole request
};

// Accepts up to a number of open connections; the rest are closed at once. Each is guarded.
class LimitedTcpServer final : public QTcpServer {
  public:
    explicit LimitedTcpServer(int limit) : limit_(limit) {}

  protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (open_ >= limit_) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++open_;
        QObject::connect(socket, &QObject::destroyed, this, [this] { --open_; });
        new ConnectionGuard(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        addPendingConnection(socket);
    }

  private:
    const int limit_;
    int open_ = 0;
};

}  // namespace

class LiveServer final : public QAbstractHttpServer {
  public:
    explicit LiveServer(std::function<BrokerState()> broker) : broker_(std::move(broker)) {
        page_ = resource("index.html");
        script_ = resource("page.js");
        style_ = resource("page.css");
        keepAlive_.setInterval(kKeepAliveMs);
        QObject::connect(&keepAlive_, &QTimer::timeout, this, [this] { send(": still here\n\n"); });
        keepAlive_.start();
        // Nothing here speaks WebSocket: an upgrade is taken and closed.
        QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            while (hasPendingWebSocketConnections()) {
                nextPendingWebSocketConnection()->abort();
            }
        });
    }

    // The last events (the run's result, the program's stop) are still in the sockets' buffers
    // when the recorder ends: they go to the system before the pages are closed, and a page that
    // is slow to take them gets a moment, not the recorder's whole stop.
    ~LiveServer() override {
        QDeadlineTimer budget(kLastWordsMs);
        for (const QPointer<QTcpSocket>& socket : streams_) {
            if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
                continue;
            }
            socket->flush();
            while (socket->bytesToWrite() > 0 && !budget.hasExpired() &&
                   socket->waitForBytesWritten(static_cast<int>(budget.remainingTime()))) {
            }
            socket->disconnectFromHost();
        }
    }

    std::optional<QString> listenOn(const HttpConfig& config, quint16* port) {
        auto* tcp = new LimitedTcpServer(HttpService::kMaxConnections);
        tcp->setParent(this);
        if (!tcp->listen(config.address, config.port)) {
            return tcp->errorString();
        }
        *port = tcp->serverPort();
        bind(tcp);
        return std::nullopt;
    }

    void record(const QByteArray& json) {
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        latest_ = json;
        figures_ = figuresOf(object);
        ++records_;
        const QDateTime time = QDateTime::fromString(
            object.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        if (time.isValid()) {
            lastTime_ = time.toMSecsSinceEpoch();
            // The page draws milliamperes, as the record and the window have them.
            const std::optional<double> milliamps =
                figures_->amperes ? std::optional(*figures_->amperes * 1000.0) : std::nullopt;
            chart_.push_back({*lastTime_, figures_->volts, milliamps});
            if (chart_.size() > kChartPoints) {
                chart_.pop_front();
            }
        }
        send(serverSentEvent("record", json));
    }

    using QObject::event;  // the event handler stays; this is the page's "event" stream
    void event(const QByteArray& json) {
        lastEvent_ = json;
        if (json.contains("\"event\":\"run-")) {
            lastRunEvent_ = json;  // the run's state for a page opened later
        }
        send(serverSentEvent("event", json));
    }

    void result(const QByteArray& json) {
        lastResult_ = json;
        send(serverSentEvent("result", json));
    }

    void presence(const Presence& p) {
        presence_ = p;
        send(serverSentEvent("state", stateJson()));
    }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (ConnectionGuard* guard = ConnectionGuard::of(socket)) {
            guard->requestTaken();
        }
        const QString path = request.url().path();
        QHttpServerResponder responder = makeResponder(request, socket);
        if (request.method() != QHttpServerRequest::Method::Get) {
            const QHttpServerResponder::HeaderList headers{
                {"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET"}};
            if (request.method() == QHttpServerRequest::Method::Head) {
                // An answer to HEAD has no body: one would be read as the next answer's start.
                responder.write(headers, Status::MethodNotAllowed);
            } else {
                responder.write(QByteArray("read-only: only GET\n"), headers,
                                Status::MethodNotAllowed);
            }
            return true;
        }
        if (path == QLatin1String("/")) {
            answer(responder, page_, "text/html; charset=utf-8");
        } else if (path == QLatin1String("/page.js")) {
            answer(responder, script_, "text/javascript; charset=utf-8");
        } else if (path == QLatin1String("/page.css")) {
            answer(responder, style_, "text/css; charset=utf-8");
        } else if (path == QLatin1String("/api/latest")) {
            answer(responder, latestJson(), "application/json");
        } else if (path == QLatin1String("/metrics")) {
            answer(responder, metricsText(metricsState()),
                   "text/plain; version=0.0.4; charset=utf-8");
        } else if (path == QLatin1String("/events")) {
            openStream(responder, socket);
        } else {
            answer(responder, "not found\n", "text/plain; charset=utf-8", Status::NotFound);
        }
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(Status::NotFound);
    }

  private:
    struct Point {
        qint64 ms;
        std::optional<double> volts;
        std::optional<double> milliamps;
    };

    static void answer(QHttpServerResponder& responder, const QByteArray& body, const char* type,
                       Status status = Status::Ok) {
        responder.write(body,
                        {{"Content-Type", type},
                         {"Content-Security-Policy", kPolicy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Referrer-Policy", "no-referrer"},
                         {"Cache-Control", "no-store"}},
                        status);
    }

    void openStream(QHttpServerResponder& responder, QTcpSocket* socket) {
        streams_.removeAll(nullptr);
        if (streams_.size() >= HttpService::kMaxLivePages) {
            answer(responder, "too many live pages open\n", "text/plain; charset=utf-8",
                   Status::ServiceUnavailable);
            return;
        }
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n");
        QByteArray hello = "retry: 2000\nevent: hello\ndata: {\"chart\":[";
        bool first = true;
        for (const Point& p : chart_) {
            hello.append(first ? "[" : ",[").append(QByteArray::number(p.ms)).append(',');
            hello.append(number(p.volts)).append(',').append(number(p.milliamps)).append(']');
            first = false;
        }
        hello.append("],\"state\":").append(stateJson()).append("}\n\n");
        if (!latest_.isEmpty()) {
            // The latest record again, already counted and on the chart.
            hello.append(serverSentEvent("latest", latest_));
        }
        if (!lastRunEvent_.isEmpty() && lastRunEvent_ != lastEvent_) {
            hello.append(serverSentEvent("event", lastRunEvent_));
        }
        if (!lastEvent_.isEmpty()) {
            hello.append(serverSentEvent("event", lastEvent_));
        }
        if (!lastResult_.isEmpty()) {
            hello.append(serverSentEvent("result", lastResult_));
        }
        socket->write(hello);
        socket->setProperty(kLivePage, true);
        streams_.append(QPointer<QTcpSocket>(socket));
    }

    void send(const QByteArray& message) {
        for (QPointer<QTcpSocket>& socket : streams_) {
            if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
                socket = nullptr;
                continue;
            }
            if (socket->bytesToWrite() > HttpService::kMaxUnread) {
                // A page that does not read its events is dropped; it reconnects when it can.
                socket->abort();
                socket = nullptr;
                continue;
            }
            socket->write(message);
        }
        streams_.removeAll(nullptr);
    }

    QByteArray stateJson() const {
        QByteArray out = "{\"port_open\":";
        out.append(presence_.connected ? "true" : "false");
        out.append(",\"meter\":").append(presence_.meterPresent ? "\"present\"" : "\"away\"");
        out.append(",\"device\":").append(jsonString(presence_.device));
        out.append(",\"records_total\":")
            .append(QByteArray::number(static_cast<qulonglong>(records_)));
        out.append(",\"meter_losses_total\":")
            .append(QByteArray::number(static_cast<qulonglong>(presence_.meterLosses)));
        const BrokerState broker = broker_ ? broker_() : BrokerState{};
        if (broker.asked) {
            out.append(",\"broker\":").append(broker.up ? "\"connected\"" : "\"away\"");
            out.append(",\"broker_queued\":")
                .append(QByteArray::number(static_cast<qulonglong>(broker.queued)));
        }
        out.append('}');
        return out;
    }

    QByteArray latestJson() const {
        if (latest_.isEmpty() || !latest_.endsWith('}')) {
            return "{\"link\":" + stateJson() + "}";
        }
        // The record's own text (its numbers as the readouts have them), and the link beside it.
        QByteArray out = latest_.left(latest_.size() - 1);
        out.append(",\"link\":").append(stateJson()).append('}');
        return out;
    }

    MetricsState metricsState() const {
        MetricsState m;
        m.latest = figures_;
        m.meterPresent = presence_.meterPresent;
        m.connected = presence_.connected;
        m.records = records_;
        m.meterLosses = presence_.meterLosses;
        if (lastTime_) {
            m.lastRecordSeconds = static_cast<double>(*lastTime_) / 1000.0;
        }
        const BrokerState broker = broker_ ? broker_() : BrokerState{};
        m.mqtt = broker.asked;
        m.brokerUp = broker.up;
        m.mqttQueued = broker.queued;
        m.mqttDropped = broker.dropped;
        m.mqttSent = broker.sent;
        return m;
    }

    std::function<BrokerState()> broker_;
    QByteArray page_;
    QByteArray script_;
    QByteArray style_;
    QTimer keepAlive_;
    QList<QPointer<QTcpSocket>> streams_;
    QByteArray latest_;
    QByteArray lastEvent_;
    QByteArray lastRunEvent_;
    QByteArray lastResult_;
    std::optional<Figures> figures_;
    std::optional<qint64> lastTime_;
    std::uint64_t records_ = 0;
    Presence presence_;
    std::deque<Point> chart_;
};

HttpService::HttpService(HttpConfig config, std::function<BrokerState()> broker)
    : config_(std::move(config)), broker_(std::move(broker)) {
    thread_.setObjectName(QStringLiteral("quvo-http"));
}

HttpService::~HttpService() {
    stop();
}

std::optional<QString> HttpService::start() {
    thread_.start();
    std::optional<QString> error;
    QObject context;
    context.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server_ = new LiveServer(broker_);
            error = server_->listenOn(config_, &port_);
            if (error) {
                delete server_;
                server_ = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) {
        thread_.quit();
        thread_.wait();
    }
    return error;
}

void HttpService::stop() {
    if (!thread_.isRunning()) {
        return;
    }
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(
            server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        server_ = nullptr;
    }
    thread_.quit();
    thread_.wait();
}

QString HttpService::url() const {
    const QString host = config_.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(config_.address.toString())
                             : config_.address.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port_);
}

void HttpService::record(const QByteArray& json) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, json] { s->record(json); });
    }
}

void HttpService::event(const QByteArray& json) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, json] { s->event(json); });
    }
}

void HttpService::result(const QByteArray& json) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, json] { s->result(json); });
    }
}

void HttpService::presence(const Presence& p) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, p] { s->presence(p); });
    }
}

}  // namespace quvo::net
