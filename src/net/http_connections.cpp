#include "net/http_connections.hpp"

#include <QTcpSocket>
#include <algorithm>

namespace quvo::net {

namespace {

// The name of a connection's guard among its socket's children.
constexpr const char* kGuardName = "quvo-connection-guard";

// A client on IPv4 reached through an IPv6 socket is the same client as on IPv4.
QHostAddress plainAddress(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : address;
}

// HTTP/1.1 and later keep the connection by default; 1.0 (and a request line without a
// version) close it after the answer.
bool http10(QByteArray line) {
    line = line.trimmed();
    const qsizetype space = line.lastIndexOf(' ');
    const QByteArray version = space < 0 ? QByteArray() : line.mid(space + 1);
    return !version.startsWith("HTTP/1.") || version == "HTTP/1.0";
}

}  // namespace

void RequestHeads::feed(QByteArrayView bytes) {
    for (const char c : bytes) {
        if (inLine_) {
            if (!lineStarted_ && (c == '\r' || c == '\n')) {
                continue;  // empty lines before a request are allowed and ignored
            }
            lineStarted_ = true;
            if (c == '\n') {
                inLine_ = false;
                lineEnds_ = 1;
            } else if (line_.size() < kLongestLine) {
                line_.append(c);
            }
            continue;
        }
        if (c == '\n') {
            if (++lineEnds_ == 2) {
                heads_.push_back(http10(line_));
                line_.clear();
                inLine_ = true;
                lineStarted_ = false;
                lineEnds_ = 0;
            }
        } else if (c != '\r') {
            lineEnds_ = 0;
        }
    }
}

bool RequestHeads::takeHttp10() {
    if (heads_.empty()) {
        return false;
    }
    const bool old = heads_.front();
    heads_.pop_front();
    return old;
}

ConnectionGuard* ConnectionPool::guardOf(QTcpSocket* socket) {
    return static_cast<ConnectionGuard*>(
        socket->findChild<QObject*>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly));
}

void ConnectionPool::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = plainAddress(socket->peerAddress());
    const auto fromPeer = std::count_if(
        open_.begin(), open_.end(), [&](const ConnectionGuard* g) { return g->peer() == peer; });
    if ((fromPeer >= limits_.perAddress && !dropIdlest(&peer)) ||
        (static_cast<int>(open_.size()) >= limits_.total && !dropIdlest(nullptr))) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    open_.push_back(new ConnectionGuard(socket, *this));
    // Before the socket's children (its guard) go; never after this pool has gone.
    QObject::connect(socket, &QObject::destroyed, this,
                     [this, socket] { forget(static_cast<const QTcpSocket*>(socket)); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    addPendingConnection(socket);
}

bool ConnectionPool::dropIdlest(const QHostAddress* from) {
    ConnectionGuard* idlest = nullptr;
    for (ConnectionGuard* g : open_) {
        if (g->droppable() && (from == nullptr || g->peer() == *from) &&
            (idlest == nullptr || g->idleSince() < idlest->idleSince())) {
            idlest = g;
        }
    }
    if (idlest == nullptr) {
        return false;
    }
    QTcpSocket* socket = idlest->socket();
    forget(socket);
    socket->abort();
    return true;
}

void ConnectionPool::forget(const QTcpSocket* socket) {
    std::erase_if(open_, [socket](const ConnectionGuard* g) { return g->socket() == socket; });
}

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, ConnectionPool& pool)
    : QObject(socket),
      socket_(socket),
      pool_(pool),
      peer_(plainAddress(socket->peerAddress())),
      idleSince_(pool.tick()) {
    setObjectName(QLatin1String(kGuardName));
    deadline_.setSingleShot(true);
    deadline_.setInterval(pool.limits().idleMs);
    QObject::connect(&deadline_, &QTimer::timeout, this, [this] {
        if (!stream_) {
            socket_->abort();
        }
    });
    deadline_.start();
    // Made before the server's own reader, so this sees each piece before it is read.
    QObject::connect(socket, &QIODevice::readyRead, this, [this] { received(); });
}

bool ConnectionGuard::requestTaken() {
    unanswered_ = 0;
    idleSince_ = pool_.tick();
    deadline_.start();
    return heads_.takeHttp10();
}

bool ConnectionGuard::droppable() const {
    return !stream_ && socket_->bytesToWrite() == 0;
}

void ConnectionGuard::received() {
    // The server reads all it has at each piece, and keeps what is not yet a whole request in
    // a transaction: what is available now is what came since.
    const qint64 available = socket_->bytesAvailable();
    unanswered_ += available;
    if (unanswered_ > pool_.limits().maxRequestBytes ||
        socket_->bytesToWrite() > pool_.limits().maxUnread) {
        // The server's reader, next on this signal, is to read nothing more from it.
        QObject::disconnect(socket_, &QIODevice::readyRead, nullptr, nullptr);
        socket_->abort();
        return;
    }
    heads_.feed(socket_->peek(available));
}

}  // namespace quvo::net
