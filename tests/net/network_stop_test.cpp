// The outlets' stop while the publisher's thread waits on the system for the broker's address:
// the stop returns at once and takes the outlets down, and the lookup's late end reaches nothing
// of them. The test plays the resolver itself, in a mount and network namespace of its own whose
// /etc/resolv.conf names it; it answers nothing until the outlets are gone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "net/network.hpp"
#include "net_parts.hpp"

namespace quvo::net::test {
namespace {

// Set in the namespace's run of the test.
constexpr const char* kInside = "QUVO_NETWORK_STOP_INSIDE";

// A name server on 127.0.0.1:53 that takes every query and answers one only when told.
class SilentResolver {
  public:
    SilentResolver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SilentResolver() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    SilentResolver(const SilentResolver&) = delete;
    SilentResolver& operator=(const SilentResolver&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Takes the queries that come within `ms`; how many there are now.
    std::size_t take(int ms) {
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            Query query;
            socklen_t size = sizeof query.from;
            query.bytes.resize(512);
            const ssize_t n = ::recvfrom(fd_, query.bytes.data(), query.bytes.size(), 0,
                                         reinterpret_cast<sockaddr*>(&query.from), &size);
            if (n >= 12) {
                query.bytes.resize(static_cast<std::size_t>(n));
                queries_.push_back(query);
            }
            ms = 0;
        }
        return queries_.size();
    }

    // Every query taken gets its answer: no such name.
    void answerAll() {
        for (Query& query : queries_) {
            query.bytes[2] = static_cast<char>(0x80 | (query.bytes[2] & 0x01));  // an answer
            query.bytes[3] = static_cast<char>(0x83);  // recursion available; no such name
            ::sendto(fd_, query.bytes.data(), query.bytes.size(), 0,
                     reinterpret_cast<const sockaddr*>(&query.from), sizeof query.from);
        }
        queries_.clear();
    }

  private:
    struct Query {
        std::vector<char> bytes;
        sockaddr_in from{};
    };
    int fd_ = -1;
    std::vector<Query> queries_;
};

// Outside the namespace: runs this test again inside one, where /etc/resolv.conf names the
// test's resolver. False when the system gives no such namespace.
bool runInsideANamespace(QString& why) {
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("resolv.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly)) {
        why = QStringLiteral("cannot write %1").arg(conf);
        return false;
    }
    // One try that waits half a minute: longer than the whole test.
    file.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    file.close();
    const QString unshare = tool(QStringLiteral("unshare"), "util-linux");
    const QString ip = tool(QStringLiteral("ip"), "iproute2");
    const QString mount = tool(QStringLiteral("mount"), "mount");
    if (unshare.isEmpty() || ip.isEmpty() || mount.isEmpty()) {
        return true;  // said as a failure
    }
    QStringList namespaceOptions{QStringLiteral("--mount"), QStringLiteral("--net"),
                                 QStringLiteral("--propagation"), QStringLiteral("private")};
    if (::geteuid() != 0) {
        namespaceOptions << QStringLiteral("--map-root-user");
    }
    const Run probe = runTool(unshare, namespaceOptions + QStringList{QStringLiteral("true")});
    if (probe.exitCode != 0) {
        why = QStringLiteral("no mount and network namespace here: %1")
                  .arg(QString::fromLocal8Bit(probe.err.trimmed()));
        return false;
    }
    QProcess inside;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kInside), QStringLiteral("1"));
    inside.setProcessEnvironment(environment);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    const QString test = QString::fromLatin1(
        ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
    inside.start(unshare,
                 namespaceOptions + QStringList{QStringLiteral("sh"), QStringLiteral("-ec"),
                                                QStringLiteral("\"$1\" link set lo up; \"$2\" "
                                                               "--bind \"$3\" /etc/resolv.conf; "
                                                               "exec \"$4\" --gtest_filter=\"$5\""),
                                                QStringLiteral("sh"), ip, mount, conf,
                                                QCoreApplication::applicationFilePath(),
                                                test + QStringLiteral(".*")});
    EXPECT_TRUE(inside.waitForFinished(60000));
    const QByteArray output = inside.readAll();
    EXPECT_EQ(inside.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

TEST(NetworkStop, AStopDuringAHangingNameLookupEndsAtOnceAndItsLateEndReachesNothingOfTheOutlets) {
    if (qEnvironmentVariableIsEmpty(kInside)) {
        QString why;
        if (!runInsideANamespace(why)) {
            GTEST_SKIP() << why.toStdString();
        }
        return;
    }
    SilentResolver resolver;
    ASSERT_TRUE(resolver.ok()) << "cannot take 127.0.0.1:53";

    NetConfig config;
    MqttConfig broker;
    broker.host = QStringLiteral("broker.bench.example");
    broker.prefix = QStringLiteral("bench");
    config.mqtt = broker;
    HttpConfig server;
    server.address = QHostAddress::LocalHost;
    server.port = 0;
    config.http = server;
    QObject context;
    int saidAfterTheStop = 0;
    bool stopped = false;
    auto network = std::make_unique<Network>(config, &context);
    network->onMessage = [&](const QString& text) {
        if (stopped) {
            ++saidAfterTheStop;
            ADD_FAILURE() << "said after the stop: " << text.toStdString();
        }
    };
    ASSERT_FALSE(network->start());
    ASSERT_GE(resolver.take(5000), 1U) << "the broker's name was never looked up";
    QTest::qWait(100);
    network->link({true, true, QStringLiteral("/dev/ttyUSB0")});  // news for the page's thread

    QElapsedTimer stopping;
    stopping.start();
    network->stop();
    EXPECT_LT(stopping.elapsed(), 1000) << "the stop waited for the lookup";
    network.reset();
    stopped = true;

    // The lookup ends now, with the outlets gone: its failure finds none of them.
    for (int round = 0; round < 10; ++round) {
        resolver.take(50);
        resolver.answerAll();
        QTest::qWait(50);
    }
    EXPECT_EQ(saidAfterTheStop, 0);
}

}  // namespace
}  // namespace quvo::net::test
