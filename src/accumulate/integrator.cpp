#include "accumulate/integrator.hpp"

#include <optional>

#include "link/connection.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

namespace {

// The readout's text for an energy (mWh) or charge (mAh) value: the fewer decimals, the larger the
// value. The bands are tested in order and the last that holds wins. A value within the tolerance
// of 10000 lies in neither of the two top bands, so it leaves the readout as it was.
std::optional<Text> accumulatedText(double x) {
    std::optional<Text> text;
    if (realGreater(x, 10000)) {
        text = formatFixed(x, 0);
    }
    if (realLess(x, 10000)) {
        text = formatFixed(x, 1);
    }
    if (realLess(x, 1000)) {
        text = formatFixed(x, 2);
    }
    if (realLess(x, 100)) {
        text = formatFixed(x, 3);
    }
    if (realLess(x, 10)) {
        text = formatFixed(x, 4);
    }
    return text;
}

void showAccumulated(EditBox& box, double x) {
    if (std::optional<Text> text = accumulatedText(x)) {
        box.setText(std::move(*text));
    }
}

// One more on a clock box; the box's text is the only store of the count.
std::int32_t countUp(const EditBox& box) {
    return realToInt(textToInt(box.text()) + 1.0);
}

}  // namespace

ElapsedClock::ElapsedClock(Controls& c, ProgramState& s, Connection& k)
    : c_(c), s_(s), connection_(k) {}

void ElapsedClock::toggleTiming() {
    if (s_.timingActive == 0) {
        s_.timingActive = 1;
        c_.时钟1.setPeriod(1000);
        c_.按钮2.setCaption("Stop");
        // The clock runs from here on whether or not the meter answers.
        if (!c_.connected()) {
            connection_.connect();
        }
    } else {
        s_.timingActive = 0;
        c_.时钟1.setPeriod(0);
        c_.按钮2.setCaption("Timers");
    }
}

void ElapsedClock::onClockTick() {
    // Each tick counts as one second, whatever time really passed.
    const std::int32_t seconds = countUp(c_.秒数);
    c_.秒数.setText(intToText(seconds));
    std::int32_t minutes = 0;
    if (seconds > 59) {
        c_.秒数.setText("0");
        minutes = countUp(c_.分钟);
        c_.分钟.setText(intToText(minutes));
    }
    if (minutes > 59) {
        c_.分钟.setText("0");
        c_.小时.setText(intToText(countUp(c_.小时)));
    }

    // The readouts are taken at single precision, as the meter's values are kept everywhere else;
    // the sums stay in double so that a long run at low load keeps counting.
    const double volts = toSingle(textToReal(c_.电压显示框.text()));
    const double milliamps = toSingle(textToReal(c_.电流显示框.text()));
    s_.energySum = s_.energySum + volts * milliamps;
    showAccumulated(c_.瓦时显示框, s_.energySum / 3600.0);

    const double current = toSingle(textToReal(c_.电流显示框.text()));
    s_.chargeSum = s_.chargeSum + current;
    showAccumulated(c_.安时显示框, s_.chargeSum / 3600.0);
}

}  // namespace quvo
