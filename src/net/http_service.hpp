#pragma once
// The recorder's read-only web server (Qt HttpServer), on a thread of its own: GET / a live page
// (its script and style from the same server, under a Content-Security-Policy), GET /events the
// page's Server-Sent Events, GET /api/latest the latest record's object with the link's state,
// GET /metrics the Prometheus text. A bounded number of connections (http_connections) and of
// live pages; a client that does not read what it asked for, or never finishes asking, is
// dropped instead of holding the server's memory or a connection. A request whose Host is not
// this server's name is refused, so a page elsewhere cannot read it through a rebound DNS name.
// Nothing can be changed through it.

#include <QByteArray>
#include <QString>
#include <QThread>
#include <functional>
#include <optional>

#include "net/live_state.hpp"
#include "net/net_config.hpp"

namespace quvo::net {

class LiveServer;

class HttpService {
  public:
    // Open connections in all and from one address; a newcomer beyond either takes the place of
    // the one idle longest.
    static constexpr int kMaxConnections = 64;
    static constexpr int kMaxPerAddress = 16;
    static constexpr int kMaxLivePages = 8;
    // What a live page, or any client, may have waiting unread before it is dropped.
    static constexpr qint64 kMaxUnread = 1 << 20;
    // A connection that sends no whole request head for this long after its connection or its
    // last request is closed (a live page's stays).
    static constexpr int kIdleMs = 5000;
    // The most a request may take before it is whole: its line and headers (only GET is served).
    static constexpr qint64 kMaxRequestBytes = 64 << 10;

    // `broker` is asked from the server's thread, so it must be safe to call from any thread.
    HttpService(HttpConfig config, std::function<BrokerState()> broker);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    // Listens; an error text when it cannot.
    std::optional<QString> start();
    void stop();
    quint16 port() const { return port_; }
    QString url() const;

    // Each returns at once: the work is queued to the server's thread.
    void record(const QByteArray& json);
    void event(const QByteArray& json);
    void result(const QByteArray& json);
    void presence(const Presence& presence);
    void run(const RunState& state);

  private:
    HttpConfig config_;
    std::function<BrokerState()> broker_;
    QThread thread_;
    LiveServer* server_ = nullptr;  // lives on thread_
    quint16 port_ = 0;
};

}  // namespace quvo::net
