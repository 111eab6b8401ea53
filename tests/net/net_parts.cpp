#include "net_parts.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace quvo::net::test {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString tool(const QString& name, const char* package) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) {
        path = QStandardPaths::findExecutable(
            name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    }
    if (path.isEmpty()) {
        ADD_FAILURE() << name.toStdString() << " is missing: install the Debian package " << package
                      << " (scripts/test does)";
    }
    return path;
}

Run runTool(const QString& program, const QStringList& arguments, const QByteArray& input,
            int timeoutMs) {
    Run run;
    if (program.isEmpty()) {
        return run;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

Broker::Broker(QByteArray settings) : settings_(std::move(settings)), port_(freePort()) {}

Broker::~Broker() {
    stop();
}

bool Broker::start() {
    const QString program = tool(QStringLiteral("mosquitto"), "mosquitto");
    if (program.isEmpty()) {
        return false;
    }
    // A port found free may be taken by another test's broker before this one listens: then
    // this one ends at once, and it tries another port (a restart keeps its port).
    for (int attempt = 0; attempt < 5; ++attempt) {
        QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence true\n"
                                  "persistence_location %2/\n")
                       .arg(port_)
                       .arg(dir_.path())
                       .toUtf8());
        if (::geteuid() == 0) {
            file.write("user root\n");
        }
        file.write(settings_);
        file.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("mosquitto.log")),
                                       QIODevice::Append);
        process_.start(program, {QStringLiteral("-c"), file.fileName()});
        if (!process_.waitForStarted()) {
            return false;
        }
        // Up when it takes a connection, and still running: the listener is its own.
        const bool up = waitFor(
            [&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port_);
                return socket.waitForConnected(200) || process_.state() == QProcess::NotRunning;
            },
            5000);
        QTest::qWait(100);
        if (up && process_.state() == QProcess::Running) {
            started_ = true;
            return true;
        }
        stop();
        if (started_) {
            return false;  // a restart keeps its port
        }
        port_ = freePort();
    }
    return false;
}

void Broker::stop() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
}

QString Broker::url(const QString& prefix) const {
    return QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port_).arg(prefix);
}

Subscriber::Subscriber(const Broker& broker, const QString& topic, const QString& clientId)
    : broker_(broker), topic_(topic), clientId_(clientId) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { buffer_.append(process_.readAllStandardOutput()); });
    QObject::connect(&process_, &QProcess::finished, [this] {
        if (!stopping_) {
            QTimer::singleShot(200, [this] {
                if (!stopping_) {
                    launch();
                }
            });
        }
    });
    launch();
}

Subscriber::~Subscriber() {
    stopping_ = true;
    process_.kill();
    process_.waitForFinished();
}

void Subscriber::launch() {
    process_.start(
        tool(QStringLiteral("mosquitto_sub"), "mosquitto-clients"),
        {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(broker_.port()), QStringLiteral("-t"), topic_, QStringLiteral("-q"),
         QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("-i"), clientId_});
}

QList<QByteArray> Subscriber::lines() {
    buffer_.append(process_.readAllStandardOutput());
    QList<QByteArray> out = buffer_.split('\n');
    out.removeLast();  // an unfinished line, or the empty rest
    return out;
}

Reply httpGet(quint16 port, const QByteArray& path, const QByteArray& method) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000)) {
        return {};
    }
    socket.write(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                 "\r\nConnection: close\r\n\r\n");
    QByteArray all;
    const QRegularExpression length(QStringLiteral("\r\nContent-Length: (\\d+)\r\n"),
                                    QRegularExpression::CaseInsensitiveOption);
    while (socket.waitForReadyRead(3000)) {
        all += socket.readAll();
        const qsizetype split = all.indexOf("\r\n\r\n");
        const QRegularExpressionMatch match =
            length.match(QString::fromLatin1(all.left(split + 2)));
        if (split >= 0 && match.hasMatch() &&
            all.size() - split - 4 >= match.captured(1).toLongLong()) {
            break;
        }
    }
    const qsizetype split = all.indexOf("\r\n\r\n");
    return {all.left(split), split < 0 ? QByteArray() : all.mid(split + 4)};
}

RawClient::RawClient(quint16 port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
}

RawClient::~RawClient() {
    ::close(fd_);
}

bool RawClient::send(const QByteArray& data, int ms) {
    QElapsedTimer timer;
    timer.start();
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.constData() + done,
                                 static_cast<std::size_t>(data.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (timer.elapsed() > ms) {
            return false;
        }
        pollfd writable{fd_, POLLOUT, 0};
        ::poll(&writable, 1, 20);
    }
    return true;
}

bool RawClient::closedWithin(int ms, QByteArray* received) {
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
        if (n > 0) {
            if (received != nullptr) {
                received->append(buffer, n);
            }
            continue;
        }
        const qint64 left = ms - timer.elapsed();
        if (left <= 0) {
            return false;
        }
        pollfd readable{fd_, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(left));
    }
}

QByteArray RawClient::readNow() {
    QByteArray out;
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
        out.append(buffer, n);
    }
    return out;
}

Browser::Browser() = default;

Browser::~Browser() {
    socket_.reset();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool Browser::open(const QString& url, int width, int height) {
    const QString chromium = tool(QStringLiteral("chromium"), "chromium");
    if (chromium.isEmpty()) {
        return false;
    }
    // As root Chromium runs only without its sandbox.
    process_.start(chromium, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                              QStringLiteral("--disable-gpu"), QStringLiteral("--hide-scrollbars"),
                              QStringLiteral("--user-data-dir=") + profile_.path(),
                              QStringLiteral("--remote-debugging-port=0"),
                              QStringLiteral("--remote-allow-origins=*"),
                              QStringLiteral("--window-size=%1,%2").arg(width).arg(height), url});
    QByteArray err;
    const QRegularExpression listening(
        QStringLiteral("DevTools listening on ws://127.0.0.1:(\\d+)/"));
    QRegularExpressionMatch match;
    if (!waitFor(
            [&] {
                err += process_.readAllStandardError();
                match = listening.match(QString::fromUtf8(err));
                return match.hasMatch();
            },
            20000)) {
        ADD_FAILURE() << "chromium did not start: " << err.toStdString();
        return false;
    }
    const auto port = static_cast<quint16>(match.captured(1).toUInt());
    QString page;
    waitFor(
        [&] {
            const QJsonArray targets =
                QJsonDocument::fromJson(httpGet(port, "/json/list").body).array();
            for (const QJsonValue& target : targets) {
                if (target[QStringLiteral("type")].toString() == QLatin1String("page")) {
                    page = target[QStringLiteral("webSocketDebuggerUrl")].toString();
                }
            }
            return !page.isEmpty();
        },
        10000);
    if (page.isEmpty()) {
        ADD_FAILURE() << "chromium shows no page";
        return false;
    }
    socket_ = std::make_unique<QWebSocket>();
    QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
        answers_.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    socket_->open(QUrl(page));
    if (!waitFor([&] { return socket_->state() == QAbstractSocket::ConnectedState; }, 10000)) {
        ADD_FAILURE() << "cannot reach the page's DevTools at " << page.toStdString() << ": "
                      << socket_->errorString().toStdString();
        return false;
    }
    return true;
}

QJsonObject Browser::call(const QString& method, const QJsonObject& params) {
    const int id = nextId_++;
    socket_->sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                    {QStringLiteral("method"), method},
                                                    {QStringLiteral("params"), params}})
                              .toJson(QJsonDocument::Compact)));
    QJsonObject answer;
    waitFor(
        [&] {
            for (const QJsonObject& a : answers_) {
                if (a[QStringLiteral("id")].toInt() == id) {
                    answer = a;
                    return true;
                }
            }
            return false;
        },
        10000);
    return answer[QStringLiteral("result")].toObject();
}

QJsonValue Browser::evaluate(const QString& expression) {
    const QJsonObject result =
        call(QStringLiteral("Runtime.evaluate"),
             {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}});
    return result[QStringLiteral("result")].toObject()[QStringLiteral("value")];
}

QImage Browser::screenshot() {
    const QJsonObject result = call(QStringLiteral("Page.captureScreenshot"),
                                    {{QStringLiteral("format"), QStringLiteral("png")}});
    return QImage::fromData(
        QByteArray::fromBase64(result[QStringLiteral("data")].toString().toLatin1()), "PNG");
}

QByteArray retained(const Broker& broker, const QString& topic) {
    const Run run =
        runTool(tool(QStringLiteral("mosquitto_sub"), "mosquitto-clients"),
                {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                 QString::number(broker.port()), QStringLiteral("-t"), topic, QStringLiteral("-C"),
                 QStringLiteral("1"), QStringLiteral("-W"), QStringLiteral("2")});
    return run.out.trimmed();
}

}  // namespace quvo::net::test
