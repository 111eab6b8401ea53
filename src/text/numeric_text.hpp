#pragma once
// Number <-> text rules shared by every part of the program.
//
// Every value the meter program shows lives as the text of a window box; whoever needs the number
// reads the text back through these rules. They are pure, locale-free and never fail: every input
// has a defined result. Texts are GBK byte strings (ASCII stands for itself, a byte >= 0x80 starts
// a two-byte character).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {

using Text = std::string;  // GBK bytes

// Decimal digits, "-" for negatives, no "+", no leading zeros.
Text intToText(std::int32_t value);
// "%.13g" with at least three exponent digits ("1e+013"); "-0" for negative zero;
// infinities and not-a-number as "inf", "-inf", "nan".
Text realToText(double value);
// x rounded to `decimals` places, halves away from zero, then padded with zeros after the point.
Text formatFixed(double x, int decimals);
// A readout field of a frame (one to five plain digits) scaled by 10^-decimals (0 to 4): the text
// formatFixed(textToInt(digits) / 10^decimals, decimals) and the value textToReal reads from it
// (which is that quotient), written from the digits themselves; nothing for any other text or
// count.
struct ScaledDigits {
    std::array<char, 10> chars;  // room for the copies that write it
    std::uint8_t size = 0;
    double value = 0.0;
    std::string_view text() const { return {chars.data(), size}; }
};
std::optional<ScaledDigits> scaledDigits(std::string_view digits, int decimals);
// Leading blanks, optional sign, digits; 32-bit wrap-around; full-width forms read as ASCII.
std::int32_t textToInt(std::string_view text);
// Longest decimal prefix (sign, digits with one ".", optional e/E/d/D exponent); else +0.
double textToReal(std::string_view text);
// The value of a text that is a readout as the program writes it (an optional "-", up to 15
// digits with at most one "." between digits, at most 10 after it): textToReal's value, without
// its general reading; nothing for any other text.
std::optional<double> plainDecimal(std::string_view text);
// Truncate toward zero to 64 bits and keep the low 32; NaN, infinities and |x| >= 2^63 give 0.
std::int32_t realToInt(double value);
// Split at every occurrence of the separator; a trailing remainder only if not empty.
std::vector<Text> splitText(std::string_view text, std::string_view separator);
// splitText without copies: the first pieces go into `first` as views into `text` (as many as it
// holds); returns how many pieces splitText would give.
std::size_t splitTextInto(std::string_view text, std::string_view separator,
                          std::span<std::string_view> first);
// Only the first pieces, as many as `first` holds: returns how many it gave (splitText's count
// when that is smaller); the split stops where the last of them ends.
std::size_t splitTextFirst(std::string_view text, std::string_view separator,
                           std::span<std::string_view> first);
// Replace every occurrence of `sought` (ASCII letters without regard to case), left to right.
Text replaceText(std::string_view text, std::string_view sought, std::string_view replacement);
// Real comparisons with the tolerance 1e-7 on d = x - c.
// The tolerance itself, for code that states a comparison on a difference it already has.
inline constexpr double kTolerance = 1e-7;

// x > c with the tolerance.
inline bool realGreater(double x, double c) {
    return x - c > kTolerance;
}
// x < c with the tolerance; true when x - c is not a number.
inline bool realLess(double x, double c) {
    const double d = x - c;
    return d < -kTolerance || std::isnan(d);
}

// Rounds a double to the nearest single-precision value and widens it back: the program keeps
// several readouts and samples in single precision, and every comparison sees that value.
inline double toSingle(double value) {
    return static_cast<double>(static_cast<float>(value));
}

}  // namespace quvo
