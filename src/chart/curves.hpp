#pragma once
// The chart's two curves (voltage, current), their names and colours, and the three scale
// ranges chosen by the radio buttons.

namespace quvo {

struct Controls;
struct ProgramState;

class Curves {
  public:
    Curves(Controls& controls, ProgramState& state);
    void setUpCurves();
    void selectRange(int range);  // 1, 2 or 3

  private:
    Controls& c_;
    ProgramState& s_;
};

}  // namespace quvo
