#pragma once
// The elapsed clock and the energy (mWh) and charge (mAh) integrators, ticking once a second.

namespace quvo {

struct Controls;
struct ProgramState;
class Connection;

class ElapsedClock {
  public:
    ElapsedClock(Controls& controls, ProgramState& state, Connection& connection);
    // Timers/Stop button; starting connects first when not connected.
    void toggleTiming();
    void onClockTick();

  private:
    Controls& c_;
    ProgramState& s_;
    Connection& connection_;
};

}  // namespace quvo
