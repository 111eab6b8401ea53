#pragma once
// The web server's JSON bodies, each written by the one JSON writer: /api/latest, /api/chart,
// the link's state and the run as the live page's stream sends them.

#include <QByteArray>
#include <QStringView>
#include <optional>

#include "net/chart_trail.hpp"
#include "net/live_state.hpp"
#include "net/outlet.hpp"

namespace quvo::net {

// {"port_open":...,"meter":...,"device":...,"records_total":...,"meter_losses_total":...}, and
// the broker's state where one is asked for.
QByteArray stateJson(const LiveState& state);

// The run: {"active":false} before any run.
QByteArray runJson(const std::optional<RunState>& run);

// The latest record's own text (its numbers as the readouts have them) with "link" (the state)
// and "run" beside its members; only those two before the first record.
QByteArray latestJson(const LiveState& state);

// {"span":...,"bucket_ms":...,"points":[[ms,volts,milliamps],...]} for a span of the chart.
QByteArray chartJson(const ChartBuffer& chart, QStringView span);

// What a live page is greeted with: the last five minutes' chart and the state.
QByteArray helloJson(const ChartBuffer& chart, const LiveState& state);

}  // namespace quvo::net
