#include "accumulate/integrator.hpp"
namespace quvo {
ElapsedClock::ElapsedClock(Controls& c, ProgramState& s, Connection& k) : c_(c), s_(s), connection_(k) {}
void ElapsedClock::toggleTiming() {}
void ElapsedClock::onClockTick() {}
}  // namespace quvo
