#pragma once
// A run's samples from what the log kept: a record of a day's file and a change of the meter's
// presence in its events. A run that ended without its program (the recovery) and a stretch the
// viewer sums replay the same records, so they turn them into samples in one place.

#include "log/event_log.hpp"
#include "log/recorded_day.hpp"
#include "run/run_figures.hpp"

namespace quvo::run {

Sample sampleOf(const dailylog::RecordedReading& record);
// Presence alone, with the reason while away: no readouts come with an event.
Sample sampleOf(const dailylog::PresenceChange& change);

}  // namespace quvo::run
