#pragma once
// The live server's connections, below Qt HttpServer: how many it keeps, which it lets go first,
// how long a request may take to come, and what of a request Qt HttpServer does not tell (its
// HTTP version). Qt HttpServer 6.4 keeps every connection alive whatever the client asks and has
// no bound of its own, so a few idle or trickling clients could hold every place.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <vector>

class QTcpSocket;

namespace quvo::net {

// The heads of the requests on one connection as their bytes come: for each whole head (request
// line and headers), whether it asked with HTTP/1.0. Only heads are read: a request with a body
// (nothing here takes one) is answered and its connection closed.
class RequestHeads {
  public:
    void feed(QByteArrayView bytes);
    // The oldest whole head not yet taken: true for HTTP/1.0; false for a later version and when
    // no head was seen (the server took a request this did not: taken as 1.1).
    bool takeHttp10();

  private:
    static constexpr qsizetype kLongestLine = 8192;
    QByteArray line_;     // the request line so far (its start, at most kLongestLine)
    bool inLine_ = true;  // before the request line's end
    bool lineStarted_ = false;
    int lineEnds_ = 0;  // line ends in a row since the request line (2: the head is whole)
    std::deque<bool> heads_;
};

class ConnectionGuard;

// Accepts connections up to a total and a number per client address. A new connection beyond
// either takes the place of the one idle longest (no request under way, or one trickled since
// longest ago), of that address first; live pages and answers being written are never let go.
// Each connection gets a guard: its request's head must be whole within idleMs of the connection
// or of its last request, at most maxRequestBytes, and its answers may not wait unread past
// maxUnread.
class ConnectionPool final : public QTcpServer {
  public:
    struct Limits {
        int total = 64;
        int perAddress = 16;
        int idleMs = 5000;
        qint64 maxRequestBytes = 64 << 10;
        qint64 maxUnread = 1 << 20;
    };

    explicit ConnectionPool(Limits limits) : limits_(limits) {}

    // The guard of a connection this pool accepted, or null.
    static ConnectionGuard* guardOf(QTcpSocket* socket);
    const Limits& limits() const { return limits_; }
    // A sequence number for "since when": larger is later.
    std::uint64_t tick() { return ++clock_; }

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    // Lets the longest-idle connection go among `from` (all when null); false when none may go.
    bool dropIdlest(const QHostAddress* from);
    void forget(const QTcpSocket* socket);

    const Limits limits_;
    std::vector<ConnectionGuard*> open_;
    std::uint64_t clock_ = 0;
};

class ConnectionGuard final : public QObject {
  public:
    ConnectionGuard(QTcpSocket* socket, ConnectionPool& pool);

    // A whole request came; whether it asked with HTTP/1.0. The next one has its own time and
    // size.
    bool requestTaken();
    // The connection carries a live page's stream: it is never idle.
    void becameStream() { stream_ = true; }
    bool stream() const { return stream_; }
    // Whether it may be let go for a newcomer: not a stream, no answer waiting to be written.
    bool droppable() const;
    std::uint64_t idleSince() const { return idleSince_; }
    const QHostAddress& peer() const { return peer_; }
    QTcpSocket* socket() const { return socket_; }

  private:
    void received();

    QTcpSocket* socket_;
    ConnectionPool& pool_;
    QHostAddress peer_;
    QTimer deadline_;
    RequestHeads heads_;
    qint64 unanswered_ = 0;  // bytes since the last whole request
    std::uint64_t idleSince_ = 0;
    bool stream_ = false;
};

}  // namespace quvo::net
