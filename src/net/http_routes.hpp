#pragma once
// The web server's routing: a request's Host and method checked, then its path answered from the
// live state, the chart buffer and the page's files, or handed to the event stream. Nothing is
// changed through it.

#include <QByteArray>
#include <QHttpServerResponder>

#include "net/net_config.hpp"

class QHttpServerRequest;
class QTcpSocket;

namespace quvo::net {

class ChartBuffer;
class EventStream;
class LiveState;

// One answer with its body and the page's security headers; with `close`, the connection is to
// end after it.
void writeAnswer(QHttpServerResponder& responder, const QByteArray& body, const char* type,
                 bool close = false,
                 QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);

class HttpRoutes {
  public:
    HttpRoutes(const HttpConfig& config, const LiveState& state, const ChartBuffer& chart,
               EventStream& stream);

    // Answers one request; false when the connection is not to be kept (a refusal whose request
    // may carry a body, a Host that is not this server's). `http10`: the request asked with
    // HTTP/1.0, which may name no host; `close`: the answer is the connection's last.
    bool answer(const QHttpServerRequest& request, QTcpSocket* socket,
                QHttpServerResponder& responder, bool http10, bool close);

  private:
    HttpConfig config_;
    const LiveState& state_;
    const ChartBuffer& chart_;
    EventStream& stream_;
    QByteArray page_;
    QByteArray script_;
    QByteArray style_;
};

// A header's value, its name in any letter case.
QByteArray header(const QHttpServerRequest& request, const char* name);

}  // namespace quvo::net
