#include "link/frame_decoder.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "state/clock.hpp"
#include "state/controls.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

namespace {

const char* const kOverload = "-OVLD-";

// One rung of a display cascade: a value below `limit` is shown with `decimals` places.
struct Rung {
    double limit;
    int decimals;
};

// Each rung that holds overrides the one before, so the last (narrowest) match wins.
constexpr Rung kPowerRungs[] = {{100000, 0}, {10000, 1}, {1000, 2}, {100, 3}, {10, 4}};
constexpr Rung kResistanceRungs[] = {{1000, 2}, {100, 3}, {10, 4}};

// Decimals of the last rung the value is below, or -1 when it is below none.
template <std::size_t N>
int cascadeDecimals(double value, const Rung (&rungs)[N]) {
    int decimals = -1;
    for (const Rung& rung : rungs) {
        if (realLess(value, rung.limit)) {
            decimals = rung.decimals;
        }
    }
    return decimals;
}

// The fields the decoder reads: 1 to 9.
constexpr std::size_t kFieldsRead = 9;
using Fields = std::array<std::string_view, kFieldsRead>;

// Field n (1-based) as an integer, divided in double precision.
double scaled(const Fields& fields, std::size_t n, double divisor) {
    return textToInt(fields[n - 1]) / divisor;
}

// The temperature code "1" is the meter's hundreds digit: the tenths of field 8 then need two
// digits before the point, so 5.3 degrees reads "105.3", not "15.3".
Text withHundreds(const Text& degrees) {
    const std::size_t sign = degrees.starts_with('-') ? 1 : 0;
    const std::size_t point = degrees.find('.');
    const std::size_t whole = (point == Text::npos ? degrees.size() : point) - sign;
    Text shown = "1";
    shown.append(degrees, 0, sign);
    if (whole < 2) {
        shown.append(2 - whole, '0');
    }
    shown.append(degrees, sign, Text::npos);
    return shown;
}

}  // namespace

FrameDecoder::FrameDecoder(Controls& c, const Clock& clock) : c_(c), clock_(clock) {}

void FrameDecoder::decodeFrame() {
    if (c_.临时转换框.text().empty()) {
        return;
    }
    // Views into the assembly text, which nothing below writes: no copy of a field per frame.
    Fields fields;
    const std::size_t n = splitTextInto(c_.临时转换框.text(), ".", fields);

    // Lets the logging tick tell a live stream from a stale one. The stamp's text changes once a
    // second, not with every frame: it is made anew only when its second does.
    frameTime_ = clock_.now();
    const int stamp = frameTime_.secondsPastHour();
    if (stamp != stampSeconds_ || stampText_.empty()) {
        stampText_ = realToText(static_cast<double>(stamp));
        stampSeconds_ = stamp;
    }
    c_.串口数据更新时间.setText(stampText_);
    if (onFrameDecoded) {
        onFrameDecoded();
    }

    if (n > 6) {
        // The start byte tells the voltage scale, field 4 the current range.
        const std::string_view start = fields[0];
        if (start == "160") {
            c_.电压显示框.setText(formatFixed(scaled(fields, 5, 10000), 4));
        } else if (start == "161") {
            c_.电压显示框.setText(formatFixed(scaled(fields, 5, 1000), 3));
        } else if (start == "162") {
            c_.电压显示框.setText(formatFixed(scaled(fields, 5, 100), 2));
        }

        const std::string_view range = fields[3];
        if (range == "32") {
            c_.电流显示框.setText(formatFixed(scaled(fields, 6, 100), 2));
        } else if (range == "16") {
            c_.电流显示框.setText(formatFixed(scaled(fields, 6, 1000), 3));
        } else if (range == "0") {
            c_.电流显示框.setText(formatFixed(scaled(fields, 6, 10000), 4));
        }

        if (n > 7) {
            const std::string_view code = fields[6];  // 43 and 45 are the codes of "+" and "-"
            if (code == "43" || code == "0" || code == "45" || code == "1") {
                const Text degrees = formatFixed(scaled(fields, 8, 10), 1);
                if (code == "1") {
                    c_.温度显示框.setText(withHundreds(degrees));
                } else {
                    c_.温度显示框.setText((code == "45" ? "-" : "+") + degrees);
                }
            }
        }

        // A negative current. When the range code matched nothing the readout still holds the
        // previous frame's text, which may carry its "-" already.
        if (n > 8 && fields[8] == "45" && !c_.电流显示框.text().starts_with('-')) {
            c_.电流显示框.setText("-" + c_.电流显示框.text());
        }
    }

    // Power and resistance always follow the readouts as they now stand, in single precision as
    // the meter program keeps them. Division by zero gives an infinity or not-a-number.
    const double volts = textToReal(c_.电压显示框.text());
    const Text& current = c_.电流显示框.text();
    // A readout the decoder wrote is a plain decimal, read once; the current without its "-"
    // signs is then its magnitude when its only "-" is in front. Any other text goes through the
    // general reading and the replacement.
    const std::optional<double> plain = plainDecimal(current);
    const double amps = plain ? *plain : textToReal(current);
    const double unsignedAmps = plain && current.find('-', 1) == Text::npos
                                    ? std::fabs(*plain)
                                    : textToReal(replaceText(current, "-", ""));
    const double power = toSingle(volts * unsignedAmps);
    // A product that is not a number (an infinite voltage typed into the box, times a zero
    // current) is no power reading: it shows as out of range, as the resistance does.
    if (std::isnan(power) || !realLess(power, 100000)) {
        c_.功率显示框.setText(kOverload);
    } else if (const int decimals = cascadeDecimals(power, kPowerRungs); decimals >= 0) {
        c_.功率显示框.setText(formatFixed(power, decimals));
    }

    const double resistance = toSingle(volts / amps);
    if (realGreater(resistance, 1000) || realLess(resistance, 0) || std::isnan(resistance)) {
        c_.电阻显示框.setText(kOverload);
    } else if (const int decimals = cascadeDecimals(resistance, kResistanceRungs); decimals >= 0) {
        // Within the tolerance of 1000 no rung holds and the previous text stays.
        c_.电阻显示框.setText(formatFixed(resistance, decimals));
    }
    if (n > 6 && onDecoded) {
        onDecoded();
    }
}

}  // namespace quvo
