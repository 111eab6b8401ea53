#pragma once
// What the web server knows of the recording: the latest record with its figures, the link's and
// the broker's state, the run, the last event and result. The metrics' state is read from it, as
// are the bodies (live_bodies) and what a live page gets when it opens (event_stream). Used on
// the server's thread only.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "net/figures.hpp"
#include "net/outlet.hpp"

namespace quvo::net {

struct Presence {
    bool connected = false;
    bool meterPresent = false;
    QString device;
    std::uint64_t meterLosses = 0;
};

struct BrokerState {
    bool asked = false;  // --mqtt given
    bool up = false;
    std::uint64_t queued = 0;
    std::uint64_t dropped = 0;
    std::uint64_t sent = 0;
    QString name;
};

class LiveState {
  public:
    // `broker` is asked each time a body or the metrics need it, so it must be safe to call from
    // the server's thread; none: no broker.
    explicit LiveState(std::function<BrokerState()> broker) : broker_(std::move(broker)) {}

    // Takes a record's object; its instant and figures, where its time reads.
    struct Taken {
        qint64 ms;
        Figures figures;
    };
    std::optional<Taken> record(const QByteArray& json);
    void event(const QByteArray& json);
    void result(const QByteArray& json) { lastResult_ = json; }
    void presence(const Presence& presence) { presence_ = presence; }
    void run(const RunState& run) { run_ = run; }

    BrokerState broker() const { return broker_ ? broker_() : BrokerState{}; }
    MetricsState metrics() const;

    const QByteArray& latest() const { return latest_; }  // the record's own text, or empty
    const QByteArray& lastEvent() const { return lastEvent_; }
    const QByteArray& lastRunEvent() const { return lastRunEvent_; }  // the run's state
    const QByteArray& lastResult() const { return lastResult_; }
    const Presence& presence() const { return presence_; }
    const std::optional<RunState>& run() const { return run_; }
    std::uint64_t records() const { return records_; }

  private:
    std::function<BrokerState()> broker_;
    QByteArray latest_;
    QByteArray lastEvent_;
    QByteArray lastRunEvent_;
    QByteArray lastResult_;
    std::optional<Figures> figures_;
    std::optional<qint64> lastTime_;
    std::uint64_t records_ = 0;
    Presence presence_;
    std::optional<RunState> run_;
};

}  // namespace quvo::net
