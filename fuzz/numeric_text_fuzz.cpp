// The number and text rules on any bytes. None may crash or hit undefined behaviour, and:
//   - textToReal(realToText(x)) is x to 13 significant digits, sign included, for finite x;
//   - formatFixed(x, N) has exactly N digits after its point (none and no point for N = 0) when
//     x is finite and |x| < 1e13, and lies within half a unit of its last place of x;
//   - textToInt(intToText(n)) is n; realToInt(x) truncates x when it fits 32 bits;
//   - textToReal never gives not-a-number; realGreater and realLess never both hold;
//   - splitText's pieces joined with the separator give the text back (less a separator that
//     ended it); replacing a text by itself keeps the length;
//   - each rule agrees with a plain reference written the slow, obvious way: realToText with
//     printf's "%.13g" (three exponent digits), formatFixed with that text padded, textToReal of a
//     plain decimal with strtod, splitTextInto with splitText, splitText with a character-by-
//     character scan, replaceText with a character-by-character scan, scaledDigits with
//     formatFixed of the field's integer scaled down, splitTextFirst with splitText's first pieces.
//
// Input: byte 0 picks the separator's length (0 to 3) and the separator follows; the whole input
// is also read as a text and its first bytes as a double and an integer.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// ---- The references ------------------------------------------------------------------------

std::string referenceRealText(double x) {
    if (std::isnan(x)) {
        return "nan";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.13g", x);
    std::string text = buffer;
    const std::size_t e = text.find('e');
    if (e != std::string::npos && text.size() - (e + 2) < 3) {
        text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
    }
    return text;
}

std::string referenceFixed(double x, int n) {
    double rounded = x;
    if (x != 0.0) {
        const double scale = std::pow(10.0, n);
        double whole = 0.0;
        if (std::modf(std::fabs(x) * scale + 1e-12, &whole) >= 0.5) {
            whole += 1.0;
        }
        rounded = std::copysign(whole / scale, x);
    }
    std::string text = referenceRealText(rounded);
    if (n > 0) {
        const std::size_t point = text.find('.');
        if (point == std::string::npos) {
            text += '.';
            text.append(static_cast<std::size_t>(n), '0');
        } else if (text.size() - point - 1 < static_cast<std::size_t>(n)) {
            text.append(static_cast<std::size_t>(n) - (text.size() - point - 1), '0');
        }
    }
    return text;
}

// "-"? digits ("." digits)? : a number strtod and the program read alike.
bool plainDecimal(std::string_view t) {
    std::size_t i = t.starts_with('-') ? 1 : 0;
    const std::size_t first = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        ++i;
    }
    if (i == first) {
        return false;
    }
    if (i < t.size() && t[i] == '.') {
        const std::size_t point = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            ++i;
        }
        if (i == point) {
            return false;
        }
    }
    return i == t.size() && t.size() < 40;
}

// Every match of `sought` from the left, a two-byte character (lead byte >= 0x80 and the byte
// after it) taken whole, ASCII letters matched without regard to case.
std::string referenceReplace(std::string_view text, std::string_view sought,
                             std::string_view replacement) {
    if (sought.empty()) {
        return std::string(text);
    }
    const auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        bool match = text.size() - pos >= sought.size();
        bool second = false;
        for (std::size_t i = 0; match && i < sought.size(); ++i) {
            const char t = text[pos + i];
            const bool exact = second || static_cast<unsigned char>(t) >= 0x80;
            match = exact ? t == sought[i] : fold(t) == fold(sought[i]);
            second = exact && !second;
        }
        if (match) {
            out.append(replacement);
            pos += sought.size();
        } else {
            const std::size_t length =
                (static_cast<unsigned char>(text[pos]) >= 0x80 && pos + 1 < text.size()) ? 2 : 1;
            out.append(text.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

// Split the slow, obvious way: at each character boundary compare the separator.
std::vector<quvo::Text> referenceSplit(std::string_view text, std::string_view separator) {
    std::vector<quvo::Text> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    quvo::Text piece;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, separator.size()) == separator) {
            pieces.push_back(piece);
            piece.clear();
            pos += separator.size();
            continue;
        }
        const std::size_t length =
            (static_cast<unsigned char>(text[pos]) >= 0x80 && pos + 1 < text.size()) ? 2 : 1;
        piece.append(text.substr(pos, length));
        pos += length;
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

void checkReal(double x) {
    const quvo::Text shown = quvo::realToText(x);
    require(shown == referenceRealText(x), "realToText is \"%.13g\"", shown);
    if (std::isfinite(x) && std::fabs(x) <= 1e308) {
        const double back = quvo::textToReal(shown);
        // Half a unit of the 13th digit, plus the half units in the last place of the two
        // doubles (x, and the double nearest to the text).
        require(std::fabs(back - x) <= (5e-13 + 2.3e-16) * std::fabs(x) + 5e-324 &&
                    std::signbit(back) == std::signbit(x),
                "textToReal(realToText(x)) is x to 13 significant digits", shown);
    }
    for (int n = 0; n <= 4; ++n) {
        const quvo::Text fixed = quvo::formatFixed(x, n);
        require(fixed == referenceFixed(x, n), "formatFixed is the rounded \"%.13g\" padded",
                fixed);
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
    if (plainDecimal(text)) {
        const std::string copy(text);
        const double expected = std::strtod(copy.c_str(), nullptr);
        require(read == expected && std::signbit(read) == std::signbit(expected),
                "textToReal of a plain decimal is strtod's", text);
    }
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
    require(quvo::replaceText(body, separator, "") == referenceReplace(body, separator, ""),
            "replaceText removes what a character-by-character scan removes", body);

    require(pieces == referenceSplit(body, separator),
            "splitText cuts where a character-by-character scan cuts", body);
    for (int decimals = 0; decimals <= 4; ++decimals) {
        if (const std::optional<quvo::ScaledDigits> scaled = quvo::scaledDigits(body, decimals)) {
            const double scale = std::pow(10.0, decimals);
            const quvo::Text general = quvo::formatFixed(quvo::textToInt(body) / scale, decimals);
            require(scaled->text() == general && scaled->value == quvo::textToReal(general),
                    "scaledDigits is formatFixed of the field scaled down", body);
        }
    }

    std::array<std::string_view, 9> first;
    const std::size_t count = quvo::splitTextInto(body, separator, first);
    require(count == pieces.size(), "splitTextInto counts splitText's pieces", body);
    for (std::size_t i = 0; i < std::min(count, first.size()); ++i) {
        require(first[i] == pieces[i], "splitTextInto's pieces are splitText's", body);
    }
    // Only the first pieces, as many as asked for (the input's last byte says how many).
    const std::size_t wanted = data[size - 1] % (first.size() + 1);
    first = {};
    const std::size_t given = quvo::splitTextFirst(body, separator, std::span(first).first(wanted));
    require(given == std::min(wanted, pieces.size()),
            "splitTextFirst gives as many of splitText's pieces as asked for", body);
    for (std::size_t i = 0; i < given; ++i) {
        require(first[i] == pieces[i], "splitTextFirst's pieces are splitText's first", body);
    }
    return 0;
}
