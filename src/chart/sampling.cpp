#include "chart/sampling.hpp"
namespace quvo {
ChartSampler::ChartSampler(Controls& c, ProgramState& s, Curves& k) : c_(c), s_(s), curves_(k) {}
void ChartSampler::onChartTimer() {}
void ChartSampler::scrollCurves() {}
}  // namespace quvo
