#include "text/numeric_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace quvo {

namespace {

// Room for any "%.13g" text ("-1.234567890123e-308") plus a point and the largest padding.
constexpr std::size_t kNumberBufferSize = 64;
constexpr int kMaxDecimals = 10;
constexpr std::array<double, kMaxDecimals + 1> kPowersOfTen = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                                               1e6, 1e7, 1e8, 1e9, 1e10};

bool isLeadByte(unsigned char byte) {
    return byte >= 0x80;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Bytes one character takes at `pos`: two for a lead byte with a byte after it, else one.
std::size_t characterLength(std::string_view text, std::size_t pos) {
    return (isLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
}

// Reads a text one character at a time with the full-width forms (A3A1..A3FE) turned into their
// ASCII characters and the ideographic space (A1A1) into a space. Any other two-byte character
// comes out as its lead byte, which is never a digit, sign, point or blank, so it ends a number.
class NormalisedReader {
  public:
    explicit NormalisedReader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ >= text_.size(); }
    // The current character, '\0' at the end.
    char peek() const {
        if (atEnd()) {
            return '\0';
        }
        const auto lead = static_cast<unsigned char>(text_[pos_]);
        if (pos_ + 1 < text_.size()) {
            const auto trail = static_cast<unsigned char>(text_[pos_ + 1]);
            if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
                return static_cast<char>(trail - 0x80);
            }
            if (lead == 0xA1 && trail == 0xA1) {
                return ' ';
            }
        }
        return static_cast<char>(lead);
    }
    void advance() { pos_ += characterLength(text_, pos_); }
    void skipBlanks() {
        while (!atEnd() && isBlank(peek())) {
            advance();
        }
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// "%.13g" into `out` (at least kNumberBufferSize bytes); returns the length. std::to_chars is
// locale-free and follows printf's %g; the meter program writes at least three exponent digits.
std::size_t writeReal(double value, char* out) {
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return 3;
    }
    char* const end = out + kNumberBufferSize;
    char* last = std::to_chars(out, end, value, std::chars_format::general, 13).ptr;
    char* const exponent = std::find(out, last, 'e');
    if (exponent != last) {
        char* const digits = exponent + 2;  // past the sign, which to_chars always writes
        const auto count = last - digits;
        if (count < 3) {
            const auto missing = 3 - count;
            std::memmove(digits + missing, digits, static_cast<std::size_t>(count));
            std::memset(digits, '0', static_cast<std::size_t>(missing));
            last += missing;
        }
    }
    return static_cast<std::size_t>(last - out);
}

}  // namespace

Text intToText(std::int32_t value) {
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return Text(buffer.data(), result.ptr);
}

Text realToText(double value) {
    std::array<char, kNumberBufferSize> buffer{};
    return Text(buffer.data(), writeReal(value, buffer.data()));
}

// The program asks for 0 to 4 decimals; other counts are clamped to 0..10, where 10^N is exact
// and the padded text still fits the stack buffer.
Text formatFixed(double x, int decimals) {
    const int n = std::clamp(decimals, 0, kMaxDecimals);
    double rounded = x;  // zero of either sign stays as it is
    if (x != 0.0) {
        const double scale = kPowersOfTen[static_cast<std::size_t>(n)];
        // The nudge lets values held just below a half (2.675 * 100 = 267.4999...) round up.
        double whole = 0.0;
        const double fraction = std::modf(std::fabs(x) * scale + 1e-12, &whole);
        if (fraction >= 0.5) {
            whole += 1.0;
        }
        rounded = std::copysign(whole / scale, x);
    }

    std::array<char, kNumberBufferSize> buffer{};
    std::size_t length = writeReal(rounded, buffer.data());
    if (n > 0) {
        const char* const point = std::find(buffer.data(), buffer.data() + length, '.');
        const auto after = static_cast<int>(buffer.data() + length - point) - 1;
        int zeros = n;
        if (after < 0) {
            buffer[length++] = '.';
        } else {
            zeros = std::max(0, n - after);  // padding only adds, it never cuts digits
        }
        std::memset(buffer.data() + length, '0', static_cast<std::size_t>(zeros));
        length += static_cast<std::size_t>(zeros);
    }
    return Text(buffer.data(), length);
}

std::int32_t textToInt(std::string_view text) {
    NormalisedReader reader(text);
    reader.skipBlanks();
    bool negative = false;
    if (reader.peek() == '+' || reader.peek() == '-') {
        negative = reader.peek() == '-';
        reader.advance();
    }
    // Unsigned arithmetic gives the meter program's 32-bit wrap-around without overflow.
    std::uint32_t value = 0;
    for (char c = reader.peek(); isDigit(c); reader.advance(), c = reader.peek()) {
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

double textToReal(std::string_view text) {
    // Copy the decimal prefix as plain ASCII in the form std::from_chars reads: no leading "+",
    // "e" for the exponent marker. The copy is never longer than the text.
    std::array<char, 128> small{};
    Text large;
    char* clean = small.data();
    if (text.size() > small.size()) {
        large.resize(text.size());
        clean = large.data();
    }
    std::size_t length = 0;

    NormalisedReader reader(text);
    reader.skipBlanks();
    bool negative = false;
    if (reader.peek() == '+' || reader.peek() == '-') {
        negative = reader.peek() == '-';
        if (negative) {
            clean[length++] = '-';
        }
        reader.advance();
    }
    // Decimal position of the leading significant digit, to tell overflow from underflow.
    long long magnitude = 0;
    bool significant = false;
    bool seenPoint = false;
    bool seenDigit = false;
    for (char c = reader.peek();; reader.advance(), c = reader.peek()) {
        if (isDigit(c)) {
            seenDigit = true;
            significant = significant || c != '0';
            if (significant && !seenPoint) {
                ++magnitude;
            } else if (!significant && seenPoint) {
                --magnitude;
            }
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
        clean[length++] = c;
    }
    if (!seenDigit) {
        return 0.0;
    }

    const char marker = reader.peek();
    if (marker == 'e' || marker == 'E' || marker == 'd' || marker == 'D') {
        // The marker belongs to the number only when at least one digit follows it.
        NormalisedReader look = reader;
        look.advance();
        char sign = '\0';
        if (look.peek() == '+' || look.peek() == '-') {
            sign = look.peek();
            look.advance();
        }
        if (isDigit(look.peek())) {
            clean[length++] = 'e';
            if (sign != '\0') {
                clean[length++] = sign;
            }
            long long exponent = 0;
            for (char c = look.peek(); isDigit(c); look.advance(), c = look.peek()) {
                clean[length++] = c;
                exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
            }
            magnitude += sign == '-' ? -exponent : exponent;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars(clean, clean + length, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; the nearest double is an infinity or a zero.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        value = negative ? -value : value;
    }
    return value;
}

std::int32_t realToInt(double value) {
    // Converting a double outside the int64 range is undefined, so those values give 0.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(value) || std::fabs(value) >= kTwoTo63) {
        return 0;
    }
    const auto truncated = static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(truncated));
}

std::vector<Text> splitText(std::string_view text, std::string_view separator) {
    std::vector<Text> items;
    if (text.empty()) {
        return items;
    }
    if (separator.empty()) {
        items.emplace_back(text);
        return items;
    }
    std::size_t itemStart = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.substr(pos, separator.size()) == separator) {
            items.emplace_back(text.substr(itemStart, pos - itemStart));
            pos += separator.size();
            itemStart = pos;
        } else {
            pos += characterLength(text, pos);  // a match never starts on a second byte
        }
    }
    if (itemStart < text.size()) {
        items.emplace_back(text.substr(itemStart));
    }
    return items;
}

namespace {

// Whether `sought` starts at `pos` (a character boundary of `text`), ASCII letters folded. Bytes of
// two-byte characters compare exactly, so a second byte that looks like a letter is not folded.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view sought) {
    if (text.size() - pos < sought.size()) {
        return false;
    }
    bool secondByte = false;
    for (std::size_t i = 0; i < sought.size(); ++i) {
        const char t = text[pos + i];
        const char s = sought[i];
        if (secondByte || isLeadByte(static_cast<unsigned char>(t))) {
            if (t != s) {
                return false;
            }
            secondByte = !secondByte;
        } else if (foldAscii(t) != foldAscii(s)) {
            return false;
        }
    }
    return true;
}

}  // namespace

Text replaceText(std::string_view text, std::string_view sought, std::string_view replacement) {
    if (text.empty() || sought.empty()) {
        return Text(text);
    }
    Text result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (matchesAt(text, pos, sought)) {
            result += replacement;
            pos += sought.size();
        } else {
            const std::size_t length = characterLength(text, pos);
            result += text.substr(pos, length);
            pos += length;
        }
    }
    return result;
}

bool realGreater(double x, double c) {
    return x - c > kTolerance;
}

bool realLess(double x, double c) {
    const double d = x - c;
    return d < -kTolerance || std::isnan(d);
}

}  // namespace quvo
