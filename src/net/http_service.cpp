#include "net/http_service.hpp"

#include "net/chart_trail.hpp"
#include "net/http_connections.hpp"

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
#include <QUrlQuery>
#include <QWebSocket>
#include <future>

namespace quvo::net {

namespace {

using Status = QHttpServerResponder::StatusCode;

// What the page's chart can show, each span in its own bounded trail (about 330 KiB in all):
// the last five minutes in buckets of 0.1 s, the last hour in buckets of 2 s, and the whole
// recording (the run) in at most 2000 buckets, from 1 s wide and wider as it goes on.
constexpr qint64 kRecentMs = 5 * 60 * 1000;
constexpr qint64 kHourMs = 60 * 60 * 1000;
constexpr qint64 kRecentBucketMs = 100;
constexpr qint64 kHourBucketMs = 2000;
constexpr std::size_t kRunBuckets = 2000;
constexpr int kKeepAliveMs = 15000;
// What the last events may wait for a slow page at the stop.
constexpr int kLastWordsMs = 250;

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

// A header's value, its name in any letter case.
QByteArray header(const QHttpServerRequest& request, const char* name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

qsizetype headerCount(const QHttpServerRequest& request, const char* name) {
    qsizetype count = 0;
    for (const auto& [key, value] : request.headers()) {
        count += key.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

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
        config_ = config;
        ConnectionPool::Limits limits;
        limits.total = HttpService::kMaxConnections;
        limits.perAddress = HttpService::kMaxPerAddress;
        limits.idleMs = HttpService::kIdleMs;
        limits.maxRequestBytes = HttpService::kMaxRequestBytes;
        limits.maxUnread = HttpService::kMaxUnread;
        auto* tcp = new ConnectionPool(limits);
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
            for (ChartTrail* trail : {&recentTrail_, &hourTrail_, &runTrail_}) {
                trail->add(*lastTime_, figures_->volts, milliamps);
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

    void run(const RunState& state) {
        run_ = state;
        send(serverSentEvent("run", runJson()));
    }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        ConnectionGuard* guard = ConnectionPool::guardOf(socket);
        const bool http10 = guard != nullptr && guard->requestTaken();
        // HTTP/1.0 closes after each answer, and so does a client that asks to.
        bool close = http10 || header(request, "Connection").toLower().contains("close");
        {
            QHttpServerResponder responder = makeResponder(request, socket);
            if (!route(request, socket, responder, http10, close)) {
                close = true;
            }
        }
        if (close && (guard == nullptr || !guard->stream())) {
            socket->disconnectFromHost();  // once what was written has gone
        }
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(Status::NotFound);
    }

  private:
    // Answers one request; false when the connection is not to be kept (a refusal whose request
    // may carry a body, a Host that is not this server's).
    bool route(const QHttpServerRequest& request, QTcpSocket* socket,
               QHttpServerResponder& responder, bool http10, bool close) {
        const QByteArray host = header(request, "Host");
        // HTTP/1.1 must name the host; 1.0 may not, and no browser asks without it. Two Host
        // lines could name this server to one check and another to whatever reads the second.
        if (headerCount(request, "Host") > 1 ||
            (!host.isEmpty() ? !hostAllowed(host, config_) : !http10)) {
            // Another name for this machine, as a rebound DNS name gives it: nothing is read.
            if (host.isEmpty() || headerCount(request, "Host") > 1) {
                answer(responder, "no Host\n", "text/plain; charset=utf-8", true,
                       Status::BadRequest);
            } else {
                answer(responder, "not this server's name; see --http-host\n",
                       "text/plain; charset=utf-8", true, Status::MisdirectedRequest);
            }
            return false;
        }
        const QString path = request.url().path();
        if (request.method() != QHttpServerRequest::Method::Get) {
            // An answer to HEAD has no body: one would be read as the next answer's start. Any
            // other method may have sent one, which nothing here reads: its connection closes.
            const bool head = request.method() == QHttpServerRequest::Method::Head;
            responder.writeStatusLine(Status::MethodNotAllowed);
            responder.writeHeaders(
                {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET"}});
            const QByteArray body = head ? QByteArray() : QByteArray("read-only: only GET\n");
            responder.writeHeader("Content-Length", QByteArray::number(body.size()));
            if (close || !head) {
                responder.writeHeader("Connection", "close");
            }
            responder.writeBody(body);
            return head;
        }
        if (path == QLatin1String("/")) {
            answer(responder, page_, "text/html; charset=utf-8", close);
        } else if (path == QLatin1String("/page.js")) {
            answer(responder, script_, "text/javascript; charset=utf-8", close);
        } else if (path == QLatin1String("/page.css")) {
            answer(responder, style_, "text/css; charset=utf-8", close);
        } else if (path == QLatin1String("/api/latest")) {
            answer(responder, latestJson(), "application/json", close);
        } else if (path == QLatin1String("/metrics")) {
            answer(responder, metricsText(metricsState()),
                   "text/plain; version=0.0.4; charset=utf-8", close);
        } else if (path == QLatin1String("/api/chart")) {
            answer(responder, chartJson(request.query().queryItemValue(QStringLiteral("span"))),
                   "application/json", close);
        } else if (path == QLatin1String("/events")) {
            openStream(responder, socket);
        } else {
            answer(responder, "not found\n", "text/plain; charset=utf-8", close, Status::NotFound);
        }
        return true;
    }

    static void answer(QHttpServerResponder& responder, const QByteArray& body, const char* type,
                       bool close = false, Status status = Status::Ok) {
        responder.writeStatusLine(status);
        responder.writeHeaders({{"Content-Type", type},
                                {"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"}});
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        if (close) {
            responder.writeHeader("Connection", "close");
        }
        responder.writeBody(body);
    }

    void openStream(QHttpServerResponder& responder, QTcpSocket* socket) {
        streams_.removeAll(nullptr);
        if (streams_.size() >= HttpService::kMaxLivePages) {
            answer(responder, "too many live pages open\n", "text/plain; charset=utf-8", false,
                   Status::ServiceUnavailable);
            return;
        }
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n");
        QByteArray hello = "retry: 2000\nevent: hello\ndata: {\"chart\":";
        hello.append(recentTrail_.json());
        hello.append(",\"state\":").append(stateJson()).append("}\n\n");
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
        if (run_) {
            hello.append(serverSentEvent("run", runJson()));
        }
        socket->write(hello);
        if (ConnectionGuard* guard = ConnectionPool::guardOf(socket)) {
            guard->becameStream();
        }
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

    QByteArray runJson() const {
        return QJsonDocument(runObject(run_)).toJson(QJsonDocument::Compact);
    }

    // A span's trail for the page's chart: "5min", "hour" or "run" (anything else is "5min").
    QByteArray chartJson(const QString& span) const {
        const bool hour = span == QLatin1String("hour");
        const bool run = span == QLatin1String("run");
        const ChartTrail& trail = hour ? hourTrail_ : run ? runTrail_ : recentTrail_;
        QByteArray out = "{\"span\":\"";
        out.append(hour ? "hour" : run ? "run" : "5min").append("\",\"bucket_ms\":");
        out.append(QByteArray::number(trail.bucketMs())).append(",\"points\":");
        return out.append(trail.json()).append('}');
    }

    QByteArray latestJson() const {
        const QByteArray beside = "\"link\":" + stateJson() + ",\"run\":" + runJson() + "}";
        if (latest_.isEmpty() || !latest_.endsWith('}')) {
            return "{" + beside;
        }
        // The record's own text (its numbers as the readouts have them), the link and the run
        // beside it.
        return latest_.left(latest_.size() - 1) + "," + beside;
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
        m.run = run_;
        m.warningActive = run_ ? run_->warningActive : std::nullopt;
        return m;
    }

    std::function<BrokerState()> broker_;
    HttpConfig config_;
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
    std::optional<RunState> run_;
    ChartTrail recentTrail_{kRecentBucketMs, kRecentMs / kRecentBucketMs + 1, kRecentMs};
    ChartTrail hourTrail_{kHourBucketMs, kHourMs / kHourBucketMs + 1, kHourMs};
    ChartTrail runTrail_{1000, kRunBuckets, 0};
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

void HttpService::run(const RunState& state) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, state] { s->run(state); });
    }
}

void HttpService::presence(const Presence& p) {
    if (server_ != nullptr) {
        QMetaObject::invokeMethod(server_, [s = server_, p] { s->presence(p); });
    }
}

}  // namespace quvo::net
