/*
 * Turns one parsed request into one answer: the Host is checked first, then the method, then the
 * path picks a body. LiveServer calls answer() on the server's thread for each request and closes
 * the connection when it returns false. Bodies come from the page's files, read once at
 * construction, or are built per request from the live state and the chart. A path answered here
 * goes out through writeAnswer(), while /events hands the socket itself to the event stream, which
 * goes on writing after answer() has returned.
 */
#include "net/http_routes.hpp"

#include <QFile>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QUrlQuery>

#include "net/event_stream.hpp"
#include "net/live_bodies.hpp"

namespace quvo::net {

namespace {

using Status = QHttpServerResponder::StatusCode;

// Everything is denied unless listed, so an inline script or style in index.html would be blocked:
// they have to stay in page.js and page.css. connect-src 'self' is what lets the page open /events
// and fetch the /api paths.
const QByteArray kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// A name that is not among the built-in resources gives an empty array, not an error.
QByteArray resource(const char* name) {
    QFile file(QStringLiteral(":/quvo/net/page/%1").arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells a repeated header apart from a single one, which header() cannot: it stops at the first
// match.
qsizetype headerCount(const QHttpServerRequest& request, const char* name) {
    qsizetype count = 0;
    for (const auto& [key, value] : request.headers()) {
        count += key.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

}  // namespace

// A header that is absent and one with an empty value both come back empty, so callers cannot tell
// them apart.
QByteArray header(const QHttpServerRequest& request, const char* name) {
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// The status line, the headers and the body have to be written in this order. Content-Length
// counts the body's bytes; on a connection that is kept, it is how the client knows where this
// answer ends and the next begins.
void writeAnswer(QHttpServerResponder& responder, const QByteArray& body, const char* type,
                 bool close, Status status) {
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

HttpRoutes::HttpRoutes(const HttpConfig& config, const LiveState& state, const ChartBuffer& chart,
                       EventStream& stream)
    : config_(config),
      state_(state),
      chart_(chart),
      stream_(stream),
      page_(resource("index.html")),
      script_(resource("page.js")),
      style_(resource("page.css")) {}

bool HttpRoutes::answer(const QHttpServerRequest& request, QTcpSocket* socket,
                        QHttpServerResponder& responder, bool http10, bool close) {
    const QByteArray host = header(request, "Host");
    // HTTP/1.1 must name the host; 1.0 may not, and no browser asks without it. Two Host lines
    // could name this server to one check and another to whatever reads the second.
    if (headerCount(request, "Host") > 1 || (host.isEmpty() && !http10)) {
        writeAnswer(responder, "no Host\n", "text/plain; charset=utf-8", true, Status::BadRequest);
        return false;
    }
    // Only an HTTP/1.0 request can get here with an empty host, and it skips the name check.
    if (!host.isEmpty() && !hostAllowed(host, config_)) {
        // Another name for this machine, as a rebound DNS name gives it: nothing is read.
        writeAnswer(responder, "not this server's name; see --http-host\n",
                    "text/plain; charset=utf-8", true, Status::MisdirectedRequest);
        return false;
    }
    // The path comes without the query, so "/api/chart?span=x" still matches "/api/chart" below.
    const QString path = request.url().path();
    if (request.method() != QHttpServerRequest::Method::Get) {
        // An answer to HEAD has no body: one would be read as the next answer's start. Any other
        // method may have sent one, which nothing here reads: its connection closes.
        const bool head = request.method() == QHttpServerRequest::Method::Head;
        responder.writeStatusLine(Status::MethodNotAllowed);
        responder.writeHeaders({{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET"}});
        const QByteArray body = head ? QByteArray() : QByteArray("read-only: only GET\n");
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        if (close || !head) {
            responder.writeHeader("Connection", "close");
        }
        responder.writeBody(body);
        // True for HEAD, which keeps the connection unless the caller already meant to close it;
        // false for any other method.
        return head;
    }
    if (path == QLatin1String("/")) {
        writeAnswer(responder, page_, "text/html; charset=utf-8", close);
    } else if (path == QLatin1String("/page.js")) {
        writeAnswer(responder, script_, "text/javascript; charset=utf-8", close);
    } else if (path == QLatin1String("/page.css")) {
        writeAnswer(responder, style_, "text/css; charset=utf-8", close);
    } else if (path == QLatin1String("/api/latest")) {
        writeAnswer(responder, latestJson(state_), "application/json", close);
    } else if (path == QLatin1String("/metrics")) {
        writeAnswer(responder, metricsText(state_.metrics()),
                    "text/plain; version=0.0.4; charset=utf-8", close);
    } else if (path == QLatin1String("/api/chart")) {
        writeAnswer(responder,
                    chartJson(chart_, request.query().queryItemValue(QStringLiteral("span"))),
                    "application/json", close);
    } else if (path == QLatin1String("/events")) {
        if (stream_.full()) {
            writeAnswer(responder, "too many live pages open\n", "text/plain; charset=utf-8", false,
                        Status::ServiceUnavailable);
        } else {
            // Nothing is written through the responder here: the stream takes the socket and sends
            // the greeting, built now so that the page starts from the current chart and state.
            stream_.open(socket, helloEvents(chart_, state_));
        }
    } else {
        writeAnswer(responder, "not found\n", "text/plain; charset=utf-8", close, Status::NotFound);
    }
    // An unknown path also counts as answered, so a 404 alone does not cost the client its
    // connection.
    return true;
}

}  // namespace quvo::net
