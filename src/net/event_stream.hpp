#pragma once
// The live pages' Server-Sent Events: each page's socket, kept for as long as it reads what it is
// sent; a page that lets more than HttpService::kMaxUnread wait is dropped (it reconnects when it
// can). A comment line keeps idle connections open through proxies.

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace quvo::net {

class ChartBuffer;
class LiveState;

// One event: its name, and its data a line at a time. A line break in the data (a result's JSON
// spans lines) would otherwise end the data at its first line.
QByteArray serverSentEvent(const char* name, QByteArray data);

// What a page hears first: the chart and the state, then the latest record, the run's event, the
// last event and result, and the run, each where there is one.
QByteArray helloEvents(const ChartBuffer& chart, const LiveState& state);

class EventStream {
  public:
    EventStream(int maxPages, qint64 maxUnread, int keepAliveMs);
    // The last events (the run's result, the program's stop) are still in the sockets' buffers
    // when the recorder ends: they go to the system before the pages are closed, and a page that
    // is slow to take them gets `lastWordsMs`, not the recorder's whole stop.
    void close(int lastWordsMs);

    bool full();
    // Answers the request on `socket` with the stream's head and `hello`; the socket is a page's
    // from then on.
    void open(QTcpSocket* socket, const QByteArray& hello);
    void send(const QByteArray& message);

  private:
    int maxPages_;
    qint64 maxUnread_;
    QTimer keepAlive_;
    QList<QPointer<QTcpSocket>> pages_;
};

}  // namespace quvo::net
