/*
 * Runs the web server on its own thread and carries the recorder's news to it. HttpService is the
 * side other threads call: it starts and stops the thread and queues each piece of news to
 * LiveServer, which is created, used and deleted on that thread. There, news updates the live
 * state (a record also the chart) before it goes to the open pages, while requests pass through
 * the connection's guard to the routes. As all of this happens on one thread, the state, chart and
 * stream need no locks. start() has to succeed before news is taken; until then, and after stop(),
 * it is dropped.
 */
#include "net/http_service.hpp"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QWebSocket>

#include "net/chart_trail.hpp"
#include "net/event_stream.hpp"
#include "net/http_connections.hpp"
#include "net/http_routes.hpp"
#include "net/live_bodies.hpp"
#include "net/live_state.hpp"

namespace quvo::net {

namespace {

constexpr int kKeepAliveMs = 15000;
// What the last events may wait for a slow page at the stop.
constexpr int kLastWordsMs = 250;

}  // namespace

// The server on its thread: news goes into the live state and the chart buffer and out to the
// live pages; requests go to the routes.
class LiveServer final : public QAbstractHttpServer {
  public:
    LiveServer(const HttpConfig& config, std::function<BrokerState()> broker)
        : state_(std::move(broker)),
          stream_(HttpService::kMaxLivePages, HttpService::kMaxUnread, kKeepAliveMs),
          routes_(config, state_, chart_, stream_) {
        // Nothing here speaks WebSocket: an upgrade is taken and closed.
        QObject::connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
            while (hasPendingWebSocketConnections()) {
                nextPendingWebSocketConnection()->abort();
            }
        });
    }

    // Runs before any member is destroyed, so the stream can still send its last events, waiting
    // at most the given time.
    ~LiveServer() override { stream_.close(kLastWordsMs); }

    std::optional<QString> listenOn(const HttpConfig& config, quint16* port) {
        ConnectionPool::Limits limits;
        limits.total = HttpService::kMaxConnections;
        limits.perAddress = HttpService::kMaxPerAddress;
        limits.idleMs = HttpService::kIdleMs;
        limits.maxRequestBytes = HttpService::kMaxRequestBytes;
        limits.maxUnread = HttpService::kMaxUnread;
        auto* tcp = new ConnectionPool(limits);
        // The server owns the pool from here on, so a failed listen needs no clean-up: start()
        // deletes the server and the pool goes with it.
        tcp->setParent(this);
        if (!tcp->listen(config.address, config.port)) {
            return tcp->errorString();
        }
        *port = tcp->serverPort();
        // Only a pool that is already listening is bound. The port was read back from it, so a
        // configured port of 0 gives the one the system chose.
        bind(tcp);
        return std::nullopt;
    }

    void record(const QByteArray& json) {
        // No value means the record's time did not read: it gets no point on the chart, but the
        // pages are still sent it below.
        if (const std::optional<LiveState::Taken> taken = state_.record(json)) {
            // The page draws milliamperes, as the record and the window have them.
            const std::optional<double> amperes = taken->figures.amperes;
            // Amperes become milliamperes, 0.25 A giving 250; a record without a current keeps
            // none instead of a zero.
            chart_.add(taken->ms, taken->figures.volts,
                       amperes ? std::optional(*amperes * 1000.0) : std::nullopt);
        }
        stream_.send(serverSentEvent("record", json));
    }

    using QObject::event;  // the event handler stays; this is the page's "event" stream
    void event(const QByteArray& json) {
        state_.event(json);
        stream_.send(serverSentEvent("event", json));
    }

    void result(const QByteArray& json) {
        state_.result(json);
        stream_.send(serverSentEvent("result", json));
    }

    void presence(const Presence& p) {
        state_.presence(p);
        stream_.send(serverSentEvent("state", stateJson(state_)));
    }

    void run(const RunState& run) {
        state_.run(run);
        // Built from the stored run rather than the argument, so a page is sent the same object
        // that /api/latest gives.
        stream_.send(serverSentEvent("run", runJson(state_.run())));
    }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        ConnectionGuard* guard = ConnectionPool::guardOf(socket);
        // requestTaken() has to be called once for each request, in order: it takes the oldest
        // head seen and restarts the connection's time and size limits. A socket without a guard
        // counts as HTTP/1.1.
        const bool http10 = guard != nullptr && guard->requestTaken();
        // HTTP/1.0 closes after each answer, and so does a client that asks to.
        bool close = http10 || header(request, "Connection").toLower().contains("close");
        {
            // The inner block ends the responder's life before the socket may be told to
            // disconnect.
            QHttpServerResponder responder = makeResponder(request, socket);
            if (!routes_.answer(request, socket, responder, http10, close)) {
                close = true;
            }
        }
        // A live page's connection stays open even when the request asked to close, since its
        // answer is the stream that goes on.
        if (close && (guard == nullptr || !guard->stream())) {
            socket->disconnectFromHost();  // once what was written has gone
        }
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

  private:
    // The order matters: routes_ keeps references to the three members above it, so it is built
    // after them and destroyed before them.
    LiveState state_;
    ChartBuffer chart_;
    EventStream stream_;
    HttpRoutes routes_;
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
    // Creates the server on thread_, so that it and its children belong there. The caller blocks
    // until the lambda is done, which is why it may capture locals by reference and why server_
    // and port_ can be read right after. Calling this from thread_ itself would deadlock.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            server_ = new LiveServer(config_, broker_);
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

// A second call finds the thread stopped and returns. The server is deleted on its own thread
// while the event loop still runs; only then is the loop told to quit.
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
        // The lambda holds its own copy of the bytes, as it runs after this call has returned.
        // Calls queued from one thread run in the order they were made.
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
