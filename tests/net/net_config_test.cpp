#include "net/net_config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

namespace quvo::net {
namespace {

TEST(MqttUrl, TakesHostPortAndPrefixAndRefusesWhatCannotWork) {
    struct Row {
        const char* url;
        const char* host;  // null: refused
        int port;
        bool tls;
        const char* prefix;
    };
    const Row rows[] = {
        {"mqtt://broker.lab", "broker.lab", 1883, false, "quvo"},
        {"mqtt://10.0.0.5:1884/lab/bench3", "10.0.0.5", 1884, false, "lab/bench3"},
        {"mqtts://broker/lab/", "broker", 8883, true, "lab"},
        {"MQTT://[::1]:1900/x", "::1", 1900, false, "x"},
        {"http://broker/x", nullptr, 0, false, nullptr},
        {"http://user:secret@broker/x", nullptr, 0, false, nullptr},
        {"mqtt:///x", nullptr, 0, false, nullptr},
        {"mqtt://user:secret@/x", nullptr, 0, false, nullptr},
        {"mqtt://user:secret@[::1/x", nullptr, 0, false, nullptr},
        {"mqtt://user:secret@broker/x", nullptr, 0, false, nullptr},  // no password in a URL
        {"mqtt://broker/lab/#", nullptr, 0, false, nullptr},
        {"mqtt://broker/lab/+/x", nullptr, 0, false, nullptr},
        {"mqtt://broker/lab%2F%2Fx", nullptr, 0, false, nullptr},  // an empty level
        // Characters the broker's client refuses in a topic: nothing would ever be published.
        {"mqtt://broker/lab%09bench", nullptr, 0, false, nullptr},
        {"mqtt://broker/lab%C2%85", nullptr, 0, false, nullptr},
        {"mqtt://broker/caf%C3%A9/%E5%8F%B0", "broker", 1883, false, "caf\u00e9/\u53f0"},
        {"mqtt://broker:0/x", nullptr, 0, false, nullptr},
        {"broker", nullptr, 0, false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.url);
        MqttConfig config;
        const std::optional<QString> error = parseMqttUrl(QString::fromUtf8(row.url), config);
        if (row.host == nullptr) {
            ASSERT_TRUE(error);
            EXPECT_FALSE(error->contains(QStringLiteral("secret")));  // never a password shown
            continue;
        }
        ASSERT_FALSE(error) << error->toStdString();
        EXPECT_EQ(config.host, QString::fromUtf8(row.host));
        EXPECT_EQ(config.port, row.port);
        EXPECT_EQ(config.tls, row.tls);
        EXPECT_EQ(config.prefix, QString::fromUtf8(row.prefix));
    }
}

TEST(MqttUrl, ARefusalSaysWhatIsWrong) {
    const std::pair<const char*, const char*> rows[] = {
        {"mqtt://127.0.0.1:1/a/#", "wildcards"},
        {"mqtt://127.0.0.1/a/+/b", "wildcards"},
        {"mqtt://user:secret@broker/x", "--mqtt-password-file"},
        {"mqtt://broker/x?retain=1", "nothing may follow"},
    };
    for (const auto& [url, says] : rows) {
        MqttConfig config;
        const std::optional<QString> error = parseMqttUrl(QString::fromUtf8(url), config);
        ASSERT_TRUE(error) << url;
        EXPECT_TRUE(error->contains(QLatin1String(says))) << url << ": " << error->toStdString();
        EXPECT_EQ(error->contains(QLatin1String("password")), QByteArray(says).contains("password"))
            << url << ": " << error->toStdString();
    }
}

TEST(HttpAddress, IsLoopbackUnlessAnAddressIsGiven) {
    struct Row {
        const char* text;
        const char* address;  // null: refused
        int port;
    };
    const Row rows[] = {
        {"8080", "127.0.0.1", 8080},
        {":8080", "127.0.0.1", 8080},
        {"localhost:81", "127.0.0.1", 81},
        {"0.0.0.0:8080", "0.0.0.0", 8080},
        {"[::1]:9000", "::1", 9000},
        {"192.168.1.20:80", "192.168.1.20", 80},
        {"8080x", nullptr, 0},
        {"host.example:80", nullptr, 0},
        {"::1:9000", nullptr, 0},
        {"70000", nullptr, 0},
        {"", nullptr, 0},
        {"127.0.0.1:+80", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        HttpConfig config;
        const std::optional<QString> error = parseHttpAddress(QString::fromUtf8(row.text), config);
        if (row.address == nullptr) {
            EXPECT_TRUE(error);
            continue;
        }
        ASSERT_FALSE(error) << error->toStdString();
        EXPECT_EQ(config.address, QHostAddress(QString::fromUtf8(row.address)));
        EXPECT_EQ(config.port, row.port);
    }
}

TEST(HttpHost, OnlyTheServersOwnNamesAreAnswered) {
    HttpConfig loopback;  // 127.0.0.1
    QString name;
    ASSERT_FALSE(parseHttpHost(QStringLiteral("Bench07.Lab."), name));
    EXPECT_EQ(name, QStringLiteral("bench07.lab"));
    loopback.hosts = {name};
    HttpConfig everywhere;
    everywhere.address = QHostAddress(QStringLiteral("0.0.0.0"));
    HttpConfig v6;
    v6.address = QHostAddress(QStringLiteral("::1"));
    struct Row {
        const char* host;
        bool loopback;
        bool everywhere;
        bool v6;
    };
    const Row rows[] = {
        {"127.0.0.1:8080", true, true, false},
        {"127.0.0.1", true, true, false},
        {"LOCALHOST:8080", true, true, true},
        {"localhost.", true, true, true},
        {"bench07.lab:80", true, false, false},
        {"192.168.1.20:8080", false, true, false},  // an address of a machine listening on all
        {"[::1]:8080", false, false, true},
        {"rebind.attacker.example:8080", false, false, false},
        {"localhost.attacker.example", false, false, false},
        {"bench07.lab.attacker.example", false, false, false},
        {"127.0.0.1.attacker.example", false, false, false},
        {"0x7f000001", false, false, false},  // a number a resolver may read as an address
        {"127.1", false, false, false},
        {"127.0.0.1:80x", false, false, false},
        {"[::1", false, false, false},
        {"[::1]x", false, false, false},
        {"", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(hostAllowed(row.host, loopback), row.loopback);
        EXPECT_EQ(hostAllowed(row.host, everywhere), row.everywhere);
        EXPECT_EQ(hostAllowed(row.host, v6), row.v6);
    }
    for (const char* bad : {"", "lab:8080", "-lab", "lab..x", "l ab", "*.lab", "lab/x"}) {
        EXPECT_TRUE(parseHttpHost(QString::fromUtf8(bad), name)) << bad;
    }
}

TEST(PasswordFile, ItsFirstLineFromAPrivateFileOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("s3 cret\r\nsecond line\n");
    file.close();
    const QByteArray name = QFile::encodeName(path);

    struct Row {
        mode_t mode;
        bool taken;
    };
    for (const Row row :
         {Row{0600, true}, Row{0400, true}, Row{0640, false}, Row{0604, false}, Row{0620, true}}) {
        SCOPED_TRACE(row.mode);
        ASSERT_EQ(::chmod(name.constData(), row.mode), 0);
        Secret password;
        const std::optional<QString> error = readPasswordFile(path, password);
        EXPECT_EQ(!error, row.taken);
        if (row.taken) {
            EXPECT_STREQ(password.data(), "s3 cret");
        } else {
            EXPECT_TRUE(password.isEmpty());
            EXPECT_TRUE(error->contains(QStringLiteral("other users")));
        }
    }
    Secret password;
    EXPECT_TRUE(readPasswordFile(dir.filePath(QStringLiteral("none")), password));
    EXPECT_TRUE(readPasswordFile(dir.path(), password));  // a folder
    // A fifo is no file: refused without waiting for a writer.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_TRUE(readPasswordFile(QFile::decodeName(fifo), password));
}

}  // namespace
}  // namespace quvo::net
