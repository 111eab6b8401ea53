#include "chart/curves.hpp"

#include <array>

#include "state/controls.hpp"
#include "state/program_state.hpp"
#include "text/gbk.hpp"

namespace quvo {

namespace {

// Curve 1 is the voltage in red, curve 2 the current in green (0x00BBGGRR).
constexpr std::array<Colour, 2> kCurveColours{0x0000FF, 0x00FF00};
constexpr std::array<const char*, 2> kCurveNames{"电压", "电流"};  // UTF-8 here, GBK in the program
constexpr std::array<float, 2> kCurveSamples{0, 0};

}  // namespace

Curves::Curves(Controls& controls, ProgramState& state) : c_(controls), s_(state) {}

void Curves::setUpCurves() {
    s_.curveColors.assign(kCurveColours.begin(), kCurveColours.end());
    s_.curveNames.clear();
    for (const char* name : kCurveNames) {
        s_.curveNames.push_back(gbkFromUtf8(name));
    }
    s_.curveSamples.assign(kCurveSamples.begin(), kCurveSamples.end());

    LineChart& chart = c_.曲线图控件1;
    const int count = static_cast<int>(s_.curveColors.size());
    chart.setCurveCount(count);  // already 2: only the current curve moves to 0
    for (int c = 0; c < count; ++c) {
        chart.setCurrentCurve(c);
        chart.setCurveColor(s_.curveColors[static_cast<std::size_t>(c)]);
        chart.setCurveName(s_.curveNames[static_cast<std::size_t>(c)]);
    }
}

void Curves::selectRange(int range) {
    c_.单选框1.setChecked(range == 1 ? 1 : 0);
    c_.单选框2.setChecked(range == 2 ? 1 : 0);
    c_.单选框3.setChecked(range == 3 ? 1 : 0);
    // Range 1 is 10 V / 10 mA full scale, ranges 2 and 3 are 100 (V, 10 x mA or mA).
    LineChart& chart = c_.曲线图控件1;
    chart.setVerticalMax(range == 1 ? 10 : 100);
    chart.setVerticalDivisions(10);
    setUpCurves();
}

}  // namespace quvo
