// The entry of the network module: the recorder resolves kNetworkModuleEntry and gets these.

#include "net/network_module.hpp"

#include <QFileInfo>
#include <QtGlobal>

#include "net/net_config.hpp"
#include "net/network.hpp"

namespace quvo::net {

namespace {

// Fills a config of its own and hands it over only at the end, so after an error `result` is as
// the caller left it. The first bad option ends the check. The broker's options are looked at only
// when --mqtt is given, the host names only with --http.
std::optional<QString> configure(const NetArguments& arguments,
                                 std::shared_ptr<const NetConfig>& result) {
    auto config = std::make_shared<NetConfig>();
    if (arguments.mqtt) {
        MqttConfig broker;
        // Comes first because it sets tls, which the --mqtt-cafile check needs.
        if (const std::optional<QString> error = parseMqttUrl(*arguments.mqtt, broker)) {
            return QStringLiteral("--mqtt: ") + *error;
        }
        if (arguments.mqttCaFile) {
            if (!broker.tls) {
                return QStringLiteral("--mqtt-cafile: the broker is not mqtts://");
            }
            // Read at every connection, where a missing file would fail each one for ever.
            const QFileInfo caFile(*arguments.mqttCaFile);
            if (!caFile.isFile() || !caFile.isReadable()) {
                return QStringLiteral("--mqtt-cafile: cannot read '%1'").arg(*arguments.mqttCaFile);
            }
            broker.caFile = *arguments.mqttCaFile;
        }
        broker.user = arguments.mqttUser;
        if (arguments.mqttPasswordFile) {
            if (broker.user.isEmpty()) {
                return QStringLiteral("--mqtt-password-file: give --mqtt-user too");
            }
            if (const std::optional<QString> error =
                    readPasswordFile(*arguments.mqttPasswordFile, broker.password)) {
                return QStringLiteral("--mqtt-password-file: ") + *error;
            }
        }
        broker.discovery = arguments.mqttDiscovery;
        if (arguments.mqttQueueMb) {
            // From a MiB to 16 GiB: beyond that a board runs out of memory before the queue does.
            bool ok = false;
            const uint mib = arguments.mqttQueueMb->toUInt(&ok);
            // toUInt() takes a leading plus sign, so that is refused separately; "0" fails the
            // lower bound and "-1" the conversion.
            if (!ok || mib < 1 || mib > 16384 || arguments.mqttQueueMb->startsWith(u'+')) {
                return QStringLiteral(
                           "--mqtt-queue-mb: '%1' is not a number of MiB from 1 to 16384")
                    .arg(*arguments.mqttQueueMb);
            }
            // Widened before the shift: 16384 MiB is 2^34 bytes, more than a 32-bit uint holds. An
            // argument of 64 gives 67108864.
            broker.queueBytes = std::size_t{mib} << 20;
        }
        config->mqtt = broker;
    }
    if (arguments.http) {
        HttpConfig server;
        if (const std::optional<QString> error = parseHttpAddress(*arguments.http, server)) {
            return QStringLiteral("--http: ") + *error;
        }
        for (const QString& given : arguments.httpHosts) {
            QString name;
            if (const std::optional<QString> error = parseHttpHost(given, name)) {
                return QStringLiteral("--http-host: ") + *error;
            }
            server.hosts.append(name);
        }
        config->http = server;
    }
    result = std::move(config);
    return std::nullopt;
}

// Network takes the config by value, so the caller's may go afterwards; the password's buffer is
// shared between the copies.
std::unique_ptr<NetworkOutlet> create(const NetConfig& config, QObject* context) {
    return std::make_unique<Network>(config, context);
}

// The version stands first, so that a loader can compare it before reading fields whose layout may
// differ.
const NetworkModule kModule{kNetworkModuleAbi, Network::mqttBuiltIn(), Network::httpBuiltIn(),
                            &configure, &create};

}  // namespace

}  // namespace quvo::net

// C linkage keeps the exported name equal to kNetworkModuleEntry. The table is static: the caller
// must not delete it, and its function pointers last only while the library stays loaded.
extern "C" Q_DECL_EXPORT const quvo::net::NetworkModule* quvo_network_module() {
    return &quvo::net::kModule;
}
