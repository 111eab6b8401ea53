// The number and text rules on any bytes. None may crash or hit undefined behaviour, and:
//   - textToReal(realToText(x)) is x to 13 significant digits, sign included, for finite x;
//   - formatFixed(x, N) has exactly N digits after its point (none and no point for N = 0) when
//     x is finite and |x| < 1e13, and lies within half a unit of its last place of x;
//   - textToInt(intToText(n)) is n; realToInt(x) truncates x when it fits 32 bits;
//   - textToReal never gives not-a-number; realGreater and realLess never both hold;
//   - splitText's pieces joined with the separator give the text back (less a separator that
//     ended it); replacing a text by itself keeps the length.
//
// Input: byte 0 picks the separator's length (0 to 3) and the separator follows; the whole input
// is also read as a text and its first bytes as a double and an integer.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "text/numeric_text.hpp"

namespace {

using quvo::fuzz::require;

template <typename T>
T readAt(const std::uint8_t* data, std::size_t size, std::size_t at) {
    T value{};
    if (size >= at + sizeof(T)) {
        std::memcpy(&value, data + at, sizeof(T));
    }
    return value;
}

// Digits after the point; -1 when there is no point.
int decimalsOf(std::string_view t) {
    const std::size_t point = t.find('.');
    return point == std::string_view::npos ? -1 : static_cast<int>(t.size() - point - 1);
}

void checkReal(double x) {
    const quvo::Text shown = quvo::realToText(x);
    if (std::isfinite(x) && std::fabs(x) <= 1e308) {
        const double back = quvo::textToReal(shown);
        require(std::fabs(back - x) <= 5.0001e-13 * std::fabs(x) + 5e-324 &&
                    std::signbit(back) == std::signbit(x),
                "textToReal(realToText(x)) is x to 13 significant digits", shown);
    }
    for (int n = 0; n <= 4; ++n) {
        const quvo::Text fixed = quvo::formatFixed(x, n);
        if (!std::isfinite(x) || std::fabs(x) >= 1e13) {
            continue;
        }
        const int decimals = decimalsOf(fixed);
        require(n == 0 ? decimals == -1 : decimals == n, "formatFixed(x, N) has N decimals", fixed);
        if (fixed.find('e') == quvo::Text::npos) {
            const double unit = std::pow(10.0, -n);
            require(std::fabs(quvo::textToReal(fixed) - x) <=
                        0.5 * unit * (1 + 1e-9) + 1e-12 * std::fabs(x),
                    "formatFixed(x, N) is x rounded to N decimals", fixed);
        }
    }
    const std::int32_t whole = quvo::realToInt(x);
    if (std::isfinite(x) && std::fabs(x) < 2147483648.0) {
        require(whole == static_cast<std::int32_t>(std::trunc(x)), "realToInt truncates", shown);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::int32_t n = quvo::textToInt(text);
    require(quvo::textToInt(quvo::intToText(n)) == n, "textToInt(intToText(n)) is n", text);
    const std::int32_t raw = readAt<std::int32_t>(data, size, 0);
    require(quvo::textToInt(quvo::intToText(raw)) == raw, "textToInt(intToText(n)) is n");

    const double read = quvo::textToReal(text);
    require(!std::isnan(read), "textToReal never gives not-a-number", text);
    checkReal(read);
    checkReal(readAt<double>(data, size, 0));
    checkReal(readAt<double>(data, size, 1));

    const double other = readAt<double>(data, size, 8);
    require(!(quvo::realGreater(read, other) && quvo::realLess(read, other)),
            "x > c and x < c never both hold", text);

    if (size == 0) {
        return 0;
    }
    const std::size_t sepLength = std::min<std::size_t>(data[0] % 4, size - 1);
    const std::string_view separator = text.substr(1, sepLength);
    const std::string_view body = text.substr(1 + sepLength);
    const std::vector<quvo::Text> pieces = quvo::splitText(body, separator);
    if (body.empty()) {
        require(pieces.empty(), "an empty text splits into nothing");
    } else if (separator.empty()) {
        require(pieces.size() == 1 && pieces[0] == body, "no separator: the whole text", body);
    } else {
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            joined.append(i == 0 ? "" : separator).append(pieces[i]);
        }
        require(joined == body || joined + std::string(separator) == body,
                "split pieces joined give the text back", body);
    }
    require(quvo::replaceText(body, separator, separator).size() == body.size(),
            "replacing a text by itself keeps the length", body);
    return 0;
}
