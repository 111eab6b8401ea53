/*
 * Formats Server-Sent Events and writes them to the open pages. A page enters through open(),
 * which sends the HTTP head and the opening events, and from then on gets what send() is given,
 * the keep-alive comment included. Sockets are held by QPointer, so one deleted elsewhere reads as
 * null and drops out of the list. close() stops the timer and lets the sockets drain for a limited
 * time.
 */
#include "net/event_stream.hpp"

#include <QDeadlineTimer>

#include "net/chart_trail.hpp"
#include "net/http_connections.hpp"
#include "net/live_bodies.hpp"
#include "net/live_state.hpp"

namespace quvo::net {

QByteArray serverSentEvent(const char* name, QByteArray data) {
    // The pair is replaced first: taken singly, its two characters would become two line breaks
    // and add an empty data line.
    data.replace("\r\n", "\n");
    data.replace('\r', '\n');
    QByteArray out = QByteArray("event: ") + name + '\n';
    for (const QByteArray& line : data.split('\n')) {
        out.append("data: ").append(line).append('\n');
    }
    return out.append('\n');
}

QByteArray helloEvents(const ChartBuffer& chart, const LiveState& state) {
    QByteArray hello = "retry: 2000\nevent: hello\ndata: ";
    hello.append(helloJson(chart, state)).append("\n\n");
    if (!state.latest().isEmpty()) {
        // The latest record again, already counted and on the chart.
        hello.append(serverSentEvent("latest", state.latest()));
    }
    // When the run's event is also the last event, it is left to the next block, so the page does
    // not get it twice.
    if (!state.lastRunEvent().isEmpty() && state.lastRunEvent() != state.lastEvent()) {
        hello.append(serverSentEvent("event", state.lastRunEvent()));
    }
    if (!state.lastEvent().isEmpty()) {
        hello.append(serverSentEvent("event", state.lastEvent()));
    }
    if (!state.lastResult().isEmpty()) {
        hello.append(serverSentEvent("result", state.lastResult()));
    }
    if (state.run()) {
        hello.append(serverSentEvent("run", runJson(state.run())));
    }
    return hello;
}

EventStream::EventStream(int maxPages, qint64 maxUnread, int keepAliveMs)
    : maxPages_(maxPages), maxUnread_(maxUnread) {
    keepAlive_.setInterval(keepAliveMs);
    QObject::connect(&keepAlive_, &QTimer::timeout, &keepAlive_,
                     [this] { send(": still here\n\n"); });
    keepAlive_.start();
}

void EventStream::close(int lastWordsMs) {
    keepAlive_.stop();
    // One budget for all pages together: if the first takes 400 ms of 500, the rest share 100 ms.
    // Once it is spent, the remaining pages are still flushed once and closed, without waiting.
    QDeadlineTimer budget(lastWordsMs);
    for (const QPointer<QTcpSocket>& socket : pages_) {
        if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        socket->flush();
        while (socket->bytesToWrite() > 0 && !budget.hasExpired() &&
               socket->waitForBytesWritten(static_cast<int>(budget.remainingTime()))) {
        }
        socket->disconnectFromHost();
    }
    pages_.clear();
}

// Deleted sockets are cleared first so that they do not take up a place. open() does not test the
// limit itself, so this has to be asked before it.
bool EventStream::full() {
    pages_.removeAll(nullptr);
    return pages_.size() >= maxPages_;
}

void EventStream::open(QTcpSocket* socket, const QByteArray& hello) {
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n");
    socket->write(hello);
    if (ConnectionGuard* guard = ConnectionPool::guardOf(socket)) {
        guard->becameStream();
    }
    pages_.append(QPointer<QTcpSocket>(socket));
}

void EventStream::send(const QByteArray& message) {
    for (QPointer<QTcpSocket>& socket : pages_) {
        if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) {
            // Only marked here and removed after the loop, since removing entries now would upset
            // the iteration over the list.
            socket = nullptr;
            continue;
        }
        // Tested before the write, so a page's backlog can pass the limit by one message before
        // the next send drops it.
        if (socket->bytesToWrite() > maxUnread_) {
            // A page that does not read its events is dropped; it reconnects when it can.
            socket->abort();
            socket = nullptr;
            continue;
        }
        socket->write(message);
    }
    pages_.removeAll(nullptr);
}

}  // namespace quvo::net
