/*
 * Writes the JSON the web server sends, from the live state and the chart buffer, and changes
 * neither. The smaller bodies are reused whole: stateJson() goes into both /api/latest and a
 * page's greeting, and runJson() into /api/latest and the run's event, so a key added to either
 * shows in each of those places.
 */
#include "net/live_bodies.hpp"

#include <QDateTime>

#include "text/json_writer.hpp"

namespace quvo::net {

QByteArray stateJson(const LiveState& state) {
    const Presence& p = state.presence();
    json::Writer w;
    w.object().key("port_open").boolean(p.connected);
    w.key("meter").text(p.meterPresent ? u"present" : u"away");
    w.key("device").text(p.device);
    w.key("records_total").unsignedInteger(state.records());
    w.key("meter_losses_total").unsignedInteger(p.meterLosses);
    // Asked once, so that the keys below describe the same moment.
    const BrokerState broker = state.broker();
    if (broker.asked) {
        w.key("broker").text(broker.up ? u"connected" : u"away");
        w.key("broker_queued").unsignedInteger(broker.queued);
    }
    return w.end().take();
}

QByteArray runJson(const std::optional<RunState>& run) {
    // Keys in alphabetical order: the run's object has always been written so.
    json::Writer w;
    // Without a run this is the only key, and it is false. A new key has to go in its alphabetical
    // place.
    w.object().key("active").boolean(run && run->active);
    if (run) {
        w.key("charge_mAh").raw(json::number(run->chargeMah));
        w.key("conditions").array();
        for (const QString& condition : run->conditions) {
            w.text(condition);
        }
        w.end();
        w.key("elapsed_s").raw(json::number(run->elapsedSeconds));
        w.key("energy_mWh").raw(json::number(run->energyMwh));
        w.key("name").text(run->name);
        w.key("started").text(
            QDateTime::fromMSecsSinceEpoch(run->startedMsecs, Qt::UTC).toString(Qt::ISODateWithMs));
        // Left out when the run has no warning value, which a client can tell from a false one.
        if (run->warningActive) {
            w.key("warning_active").boolean(*run->warningActive);
        }
    }
    return w.end().take();
}

QByteArray latestJson(const LiveState& state) {
    const QByteArray& latest = state.latest();
    json::Writer w;
    // The stored text is not checked when it comes in, so only one that looks like an object is
    // extended; an empty one starts a new object.
    if (latest.startsWith('{') && latest.endsWith('}')) {
        w.objectWith(latest);
    } else {
        w.object();
    }
    w.key("link").raw(stateJson(state)).key("run").raw(runJson(state.run()));
    return w.end().take();
}

QByteArray chartJson(const ChartBuffer& chart, QStringView span) {
    const ChartBuffer::Span s = chart.span(span);
    json::Writer w;
    // Names the span the chart picked, not the text that was asked for.
    w.object().key("span").text(QLatin1String(s.name));
    w.key("bucket_ms").integer(s.trail.bucketMs());
    w.key("points").raw(s.trail.json());
    return w.end().take();
}

QByteArray helloJson(const ChartBuffer& chart, const LiveState& state) {
    json::Writer w;
    w.object().key("chart").raw(chart.recent().json()).key("state").raw(stateJson(state));
    return w.end().take();
}

}  // namespace quvo::net
