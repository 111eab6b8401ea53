#pragma once
// Once a second while connected: pick the range from the readouts, take the two samples and
// scroll both curves one point to the left.

namespace quvo {

struct Controls;
struct ProgramState;
class Curves;

class ChartSampler {
  public:
    ChartSampler(Controls& controls, ProgramState& state, Curves& curves);
    void onChartTimer();
    void scrollCurves();

  private:
    Controls& c_;
    ProgramState& s_;
    Curves& curves_;
};

}  // namespace quvo
