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

// The divisors of a readout's decimals.
constexpr double kScales[] = {1, 10, 100, 1000, 10000};

// Field n (1-based) as an integer, divided in double precision.
double scaled(const Fields& fields, std::size_t n, double divisor) {
    return textToInt(fields[n - 1]) / divisor;
}

// The temperature code "1" is the meter's hundreds digit: the tenths of field 8 then need two
// digits before the point, so 5.3 degrees reads "105.3", not "15.3".
Text withHundreds(std::string_view degrees) {
    const std::size_t sign = degrees.starts_with('-') ? 1 : 0;
    const std::size_t point = degrees.find('.');
    const std::size_t whole = (point == Text::npos ? degrees.size() : point) - sign;
    Text shown = "1";
    shown.append(degrees.substr(0, sign));
    if (whole < 2) {
        shown.append(2 - whole, '0');
    }
    shown.append(degrees.substr(sign));
    return shown;
}

// A sign put before a readout written from its digits, on the stack.
class SignedText {
  public:
    SignedText(char sign, std::string_view digits) {
        chars_[0] = sign;
        digits.copy(chars_.data() + 1, digits.size());
        size_ = digits.size() + 1;
    }
    std::string_view text() const { return {chars_.data(), size_}; }

  private:
    std::array<char, sizeof(ScaledDigits::chars) + 1> chars_;
    std::size_t size_;
};

}  // namespace

FrameDecoder::FrameDecoder(Controls& c, const Clock& clock) : c_(c), clock_(clock) {}

void FrameDecoder::decodeFrame() {
    if (c_.临时转换框.text().empty()) {
        return;
    }
    // Views into the assembly text, which nothing below writes. Only the fields read are split:
    // `n` counts up to nine, as more than six, seven or eight is all the decoder asks.
    Fields fields;
    const std::size_t n = splitTextFirst(c_.临时转换框.text(), ".", fields);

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

    // The voltage and current as written from the frame's digits, with their values: read back
    // from these instead of from the boxes while the boxes still hold them.
    std::optional<ScaledDigits> voltsWritten;
    std::optional<ScaledDigits> ampsWritten;
    bool ampsNegative = false;
    if (n > 6) {
        // The start byte tells the voltage scale, field 4 the current range.
        const std::string_view start = fields[0];
        const int voltDecimals = start == "160" ? 4 : start == "161" ? 3 : start == "162" ? 2 : -1;
        if (voltDecimals >= 0) {
            voltsWritten = scaledDigits(fields[4], voltDecimals);
            if (voltsWritten) {
                c_.电压显示框.setText(voltsWritten->text());
            } else {
                c_.电压显示框.setText(
                    formatFixed(scaled(fields, 5, kScales[voltDecimals]), voltDecimals));
            }
        }

        // A negative current (sign code 45): when the range code matched nothing the readout
        // still holds the previous frame's text, which may carry its "-" already.
        const bool negative = n > 8 && fields[8] == "45";
        const std::string_view range = fields[3];
        const int ampDecimals = range == "32" ? 2 : range == "16" ? 3 : range == "0" ? 4 : -1;
        if (ampDecimals >= 0) {
            ampsWritten = scaledDigits(fields[5], ampDecimals);
            if (ampsWritten) {
                // Written once, with its sign.
                ampsNegative = negative;
                if (negative) {
                    c_.电流显示框.setText(SignedText('-', ampsWritten->text()).text());
                } else {
                    c_.电流显示框.setText(ampsWritten->text());
                }
            } else {
                c_.电流显示框.setText(
                    formatFixed(scaled(fields, 6, kScales[ampDecimals]), ampDecimals));
            }
        }
        if (negative && !ampsWritten && !c_.电流显示框.text().starts_with('-')) {
            c_.电流显示框.setText("-" + c_.电流显示框.text());
        }

        if (n > 7) {
            const std::string_view code = fields[6];  // 43 and 45 are the codes of "+" and "-"
            if (code == "43" || code == "0" || code == "45" || code == "1") {
                const char sign = code == "45" ? '-' : '+';
                if (const std::optional<ScaledDigits> tenths = scaledDigits(fields[7], 1)) {
                    if (code == "1") {
                        c_.温度显示框.setText(withHundreds(tenths->text()));
                    } else {
                        c_.温度显示框.setText(SignedText(sign, tenths->text()).text());
                    }
                } else {
                    const Text degrees = formatFixed(scaled(fields, 8, 10), 1);
                    if (code == "1") {
                        c_.温度显示框.setText(withHundreds(degrees));
                    } else {
                        c_.温度显示框.setText(sign + degrees);
                    }
                }
            }
        }
    }

    // Power and resistance always follow the readouts as they now stand, in single precision as
    // the meter program keeps them. Division by zero gives an infinity or not-a-number.
    const std::string_view voltsText = c_.电压显示框.text();
    const double volts = voltsWritten && voltsText == voltsWritten->text() ? voltsWritten->value
                                                                           : textToReal(voltsText);
    const Text& current = c_.电流显示框.text();
    double amps = 0;
    double unsignedAmps = 0;
    const std::string_view sign = ampsNegative ? "-" : "";
    if (ampsWritten && current.size() == sign.size() + ampsWritten->text().size() &&
        current.starts_with(sign) && current.ends_with(ampsWritten->text())) {
        // The text written above: its value, and "-" in front when negative.
        unsignedAmps = ampsWritten->value;
        amps = ampsNegative ? -unsignedAmps : unsignedAmps;
    } else {
        // A readout the decoder wrote is a plain decimal, read once; the current without its
        // "-" signs is then its magnitude when its only "-" is in front. Any other text goes
        // through the general reading and the replacement.
        const std::optional<double> plain = plainDecimal(current);
        amps = plain ? *plain : textToReal(current);
        unsignedAmps = plain && current.find('-', 1) == Text::npos
                           ? std::fabs(*plain)
                           : textToReal(replaceText(current, "-", ""));
    }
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
