/*
 * Copies the log's records and presence changes field by field into samples, with both wall clock
 * and monotonic times; a presence change leaves the readouts at zero.
 */
#include "run/recorded_samples.hpp"

namespace quvo::run {

Sample sampleOf(const dailylog::RecordedReading& r) {
    Sample s;
    s.msecs = r.utcMs;
    s.steadyMs = r.monotonicMs;
    s.present = r.present;
    s.volts = r.volts;
    s.milliamps = r.milliamps;
    s.celsius = r.celsius;
    s.energy = r.energy;
    s.charge = r.charge;
    return s;
}

Sample sampleOf(const dailylog::PresenceChange& c) {
    Sample at;
    at.msecs = c.utcMs;
    at.present = c.present;
    at.awayReason = c.reason;
    at.steadyMs = c.monotonicMs;
    return at;
}

}  // namespace quvo::run
