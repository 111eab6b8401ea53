#include "chart/curves.hpp"
namespace quvo {
Curves::Curves(Controls& c, ProgramState& s) : c_(c), s_(s) {}
void Curves::setUpCurves() {}
void Curves::selectRange(int) {}
}  // namespace quvo
