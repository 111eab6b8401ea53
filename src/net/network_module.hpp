#pragma once
// The recorder's network outlets as a module of their own (a shared library beside quvo-record),
// loaded only when --mqtt or --http asks for them: a recorder without them maps none of Qt
// Network, Qt HttpServer, libmosquitto or OpenSSL. This header is all the recorder sees of it, so
// it names only Qt Core; both sides are built together, by one compiler, from this tree.

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "net/outlet.hpp"

namespace quvo::net {

struct NetConfig;

// The network options as the command line gave them, not yet checked.
struct NetArguments {
    std::optional<QString> mqtt;              // --mqtt URL
    std::optional<QString> mqttCaFile;        // --mqtt-cafile
    QString mqttUser;                         // --mqtt-user
    std::optional<QString> mqttPasswordFile;  // --mqtt-password-file
    bool mqttDiscovery = false;               // --mqtt-discovery
    std::optional<QString> mqttQueueMb;       // --mqtt-queue-mb
    std::optional<QString> http;              // --http
    QStringList httpHosts;                    // --http-host, each
};

// The broker and the web server as one outlet: every record, event and result, and the link.
class NetworkOutlet : public Outlet {
  public:
    // Starts what the config asks for; an error text (naming the option) when it cannot.
    virtual std::optional<QString> start() = 0;
    // "offline" to the broker and what still waits, for a moment; the server closed. Within a
    // second whatever the network does; no onMessage after it.
    virtual void stop() = 0;
    // For the status line: "broker away, 12 waiting", or empty.
    virtual QString statusNote() const = 0;
    // The records' interval, once the recorder knows it: what the broker's queue holds is said.
    virtual void recordInterval(int periodMs) = 0;

    // A line for stderr: the broker came or went, where the page is. On the context's thread.
    std::function<void(const QString&)> onMessage;
};

struct NetworkModule {
    int abi;  // kNetworkModuleAbi of the tree it was built from
    bool mqttBuiltIn;
    bool httpBuiltIn;
    // Checks the options and reads the password file: an error text that names the option, or
    // the config in `config`.
    std::optional<QString> (*configure)(const NetArguments& arguments,
                                        std::shared_ptr<const NetConfig>& config);
    // `context` is the thread that gets onMessage. Starts nothing yet.
    std::unique_ptr<NetworkOutlet> (*create)(const NetConfig& config, QObject* context);
};

inline constexpr int kNetworkModuleAbi = 3;
// The module's file beside the executable, and the function it exports.
inline constexpr const char* kNetworkModuleFile = "quvo-record-network.so";
inline constexpr const char* kNetworkModuleEntry = "quvo_network_module";

}  // namespace quvo::net
