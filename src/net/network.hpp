#pragma once
// The recorder's network outlets as one: the broker (--mqtt) and the web server (--http), each
// there only when asked for and built in. It hands every record, event and result to both, and
// the meter's presence as the link tells it, the moment it changes (the retained status and the
// page follow the meter, not the next record).

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "net/net_config.hpp"
#include "net/network_module.hpp"

namespace quvo::net {

class MqttPublisher;
class HttpService;

class Network final : public NetworkOutlet {
  public:
    // What this build can do (the libraries found when it was built).
    static bool mqttBuiltIn();
    static bool httpBuiltIn();

    // `context` is the thread that gets onMessage. Starts nothing yet.
    explicit Network(NetConfig config, QObject* context);
    // Stops.
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Starts what the config asks for; an error text (naming the option) when it cannot.
    std::optional<QString> start() override;
    // "offline" to the broker and what still waits, for a moment; the server closed. Returns
    // within a second even while the broker's name lookup hangs; nothing reaches onMessage after
    // it.
    void stop() override;

    // For the status line: "broker away, 12 waiting", or empty.
    QString statusNote() const override;
    void recordInterval(int periodMs) override;
    bool empty() const { return !config_.mqtt && !config_.http; }

    void record(const QByteArray& json) override;
    void event(const QByteArray& json) override;
    void result(const QByteArray& json) override;
    void link(const LinkState& state) override;
    void run(const RunState& state) override;

  private:
    void setPresent(bool present);
    void tell(const QString& text);

    NetConfig config_;
    // On the context's thread: the messages' queued calls go to it, and die with it.
    QObject relay_;
    // Shared with the web server, which asks it for the broker's state from its own thread.
    std::shared_ptr<MqttPublisher> mqtt_;
    std::unique_ptr<HttpService> http_;
    LinkState link_;
    bool present_ = false;
    std::uint64_t losses_ = 0;
};

}  // namespace quvo::net
