#include "chart/sampling.hpp"

#include "chart/curves.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"

namespace quvo {

namespace {

// A readout as the chart sees it: the text's number rounded to single precision, so that the
// range tests and the samples agree with the stored float.
double readout(const EditBox& box) {
    return toSingle(textToReal(box.text()));
}

}  // namespace

ChartSampler::ChartSampler(Controls& controls, ProgramState& state, Curves& curves)
    : c_(controls), s_(state), curves_(curves) {}

void ChartSampler::onChartTimer() {
    // Range by voltage, then by current; each readout is read afresh every time.
    if (realGreater(readout(c_.电压显示框), 10)) {
        curves_.selectRange(realGreater(readout(c_.电流显示框), 10) ? 3 : 2);
    }
    if (realGreater(readout(c_.电流显示框), 10)) {
        curves_.selectRange(3);
    }

    // setUpCurves has normally sized the samples; a chart ticking before it still works.
    if (s_.curveSamples.size() < 2) {
        s_.curveSamples.resize(2, 0.0f);
    }
    s_.curveSamples[0] = static_cast<float>(readout(c_.电压显示框));
    const double current = readout(c_.电流显示框);
    // Range 2 shows 100 V over 10 mA: the current is drawn ten times larger.
    const bool tenfold = c_.单选框2.checked() == 1 && c_.单选框3.checked() == 0;
    s_.curveSamples[1] = static_cast<float>(tenfold ? current * 10 : current);

    scrollCurves();
}

void ChartSampler::scrollCurves() {
    LineChart& chart = c_.曲线图控件1;
    const int curves = static_cast<int>(s_.curveColors.size());
    for (int c = 0; c < curves; ++c) {
        chart.setCurrentCurve(c);
        const int n = chart.pointCount();
        // From the last point down to the first: each takes what its right neighbour held,
        // carried in shiftPair; the last takes the new sample.
        for (int j = 1; j <= n; ++j) {
            chart.setCurrentPoint(n - j);
            s_.shiftPair[0] = chart.pointValue();
            if (j == 1) {
                const auto entry = static_cast<std::size_t>(c);
                chart.setPointValue(entry < s_.curveSamples.size()
                                        ? static_cast<double>(s_.curveSamples[entry])
                                        : 0.0);
            } else {
                chart.setPointValue(s_.shiftPair[1]);
            }
            s_.shiftPair[1] = s_.shiftPair[0];
        }
    }
}

}  // namespace quvo
