#include "text/numeric_text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

namespace quvo {

namespace {

// Room for any "%.13g" text ("-1.234567890123e-308") plus a point and the largest padding.
constexpr std::size_t kNumberBufferSize = 64;
constexpr int kMaxDecimals = 10;
constexpr double kTwoTo53 = 9007199254740992.0;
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

// Below this an integer-valued double has at most 13 digits: "%.13g" writes it without exponent.
constexpr double kThirteenDigits = 1e13;

// The digits of `whole` (an integer below 10^13) with a point `decimals` places from the right, a
// "0" before the point when nothing else is there, and a "-" first when `negative`, written from
// the right so that the text ends just before `end`; returns where it begins. No library call:
// every readout of every frame comes here.
char* writeScaledInteger(std::uint64_t whole, int decimals, bool negative, char* end) {
    char* at = end;
    for (int i = 0; i < decimals; ++i) {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    if (decimals > 0) {
        *--at = '.';
    }
    do {
        *--at = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (negative) {
        *--at = '-';
    }
    return at;
}

// "%.13g" into `out` (at least kNumberBufferSize bytes); returns the length. std::to_chars is
// locale-free and follows printf's %g; the meter program writes at least three exponent digits.
std::size_t writeReal(double value, char* out) {
    // Whole numbers of up to 13 digits (the update stamp, for one) need no general conversion.
    if (value == std::trunc(value) && std::fabs(value) < kThirteenDigits) {
        char text[kNumberBufferSize];
        char* const end = text + sizeof text;
        const char* const begin = writeScaledInteger(static_cast<std::uint64_t>(std::fabs(value)),
                                                     0, std::signbit(value), end);
        std::copy(begin, static_cast<const char*>(end), out);
        return static_cast<std::size_t>(end - begin);
    }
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
    double whole = 0.0;
    if (x != 0.0) {
        const double scale = kPowersOfTen[static_cast<std::size_t>(n)];
        // The nudge lets values held just below a half (2.675 * 100 = 267.4999...) round up.
        const double nudged = std::fabs(x) * scale + 1e-12;
        double fraction = 0.0;
        if (nudged < kTwoTo53) {
            // modf's parts without the library call: below 2^53 the conversion truncates
            // exactly, and the difference of the two is exact.
            whole = static_cast<double>(static_cast<std::uint64_t>(nudged));
            fraction = nudged - whole;
        } else {
            fraction = std::modf(nudged, &whole);
        }
        if (fraction >= 0.5) {
            whole += 1.0;
        }
        rounded = std::copysign(whole / scale, x);
    }

    std::array<char, kNumberBufferSize> buffer;
    // Up to 4 decimals and 13 digits in all, "%.13g" of the rounded value gives exactly the
    // digits of `whole` (the nearest double to them reads back as them) and never an exponent, so
    // they are written directly, the point put in and the padding with them.
    if (n <= 4 && std::isfinite(x) && whole < kThirteenDigits) {
        char* const end = buffer.data() + buffer.size();
        return Text(writeScaledInteger(static_cast<std::uint64_t>(whole), n, std::signbit(x), end),
                    end);
    }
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

std::optional<ScaledDigits> scaledDigits(std::string_view digits, int decimals) {
    constexpr std::size_t kMostDigits = 5;
    constexpr std::size_t kMostDecimals = 4;
    if (digits.empty() || digits.size() > kMostDigits || decimals < 0 ||
        static_cast<std::size_t>(decimals) > kMostDecimals) {
        return std::nullopt;
    }
    // The field's digits after as many zeros as it may have decimals, and zeros behind them: every
    // place that the copies below read lies in here.
    std::array<char, 16> padded;
    padded.fill('0');
    char* const field = padded.data() + kMostDecimals;
    std::uint32_t whole = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (!isDigit(c)) {
            return std::nullopt;
        }
        whole = whole * 10 + static_cast<std::uint32_t>(c - '0');
        field[i] = c;
    }
    // Below 10^5 with up to 4 decimals the rounding in formatFixed gives back the integer exactly,
    // and it writes that integer's digits with the point put in: the digits before the point less
    // their leading zeros ("0" when none is left), then the point and the last `decimals` digits,
    // zeros in front of them when the field is shorter.
    const char* const point = field + digits.size() - decimals;
    const char* first = std::min<const char*>(field, point - 1);
    while (first < point - 1 && *first == '0') {
        ++first;
    }
    ScaledDigits scaled;
    auto size = static_cast<std::size_t>(point - first);
    std::memcpy(scaled.chars.data(), first, kMostDigits);  // the first `size` of them stay
    if (decimals > 0) {
        scaled.chars[size] = '.';
        std::memcpy(scaled.chars.data() + size + 1, point, kMostDecimals);  // `decimals` stay
        size += 1 + static_cast<std::size_t>(decimals);
    }
    scaled.size = static_cast<std::uint8_t>(size);
    scaled.value = static_cast<double>(whole) / kPowersOfTen[static_cast<std::size_t>(decimals)];
    return scaled;
}

std::int32_t textToInt(std::string_view text) {
    // Up to nine plain digits (the frame's fields): nothing of the general reading applies, and
    // the value fits without wrapping.
    constexpr std::size_t kPlainDigits = 9;
    if (!text.empty() && text.size() <= kPlainDigits &&
        std::all_of(text.begin(), text.end(), isDigit)) {
        std::int32_t value = 0;
        for (const char c : text) {
            value = value * 10 + (c - '0');
        }
        return value;
    }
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

// A readout's text as the program writes it: an optional "-", 1 to 15 digits in all, at most one
// "." with digits on both sides and at most 10 after it, and nothing else. Its digits make an
// integer below 2^53 and the divisor a power of ten that a double holds exactly, so one division
// gives the nearest double, as from_chars would. Anything else gives nothing.
std::optional<double> plainDecimal(std::string_view text) {
    constexpr std::size_t kMostDigits = 15;
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    pos += negative ? 1 : 0;
    std::uint64_t digits = 0;
    std::size_t count = 0;
    std::size_t decimals = 0;
    bool point = false;
    bool digitBefore = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (isDigit(c)) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            ++count;
            decimals += point ? 1 : 0;
            digitBefore = digitBefore || !point;
        } else if (c == '.' && !point && digitBefore) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (count == 0 || count > kMostDigits || (point && decimals == 0) ||
        decimals > static_cast<std::size_t>(kMaxDecimals)) {
        return std::nullopt;
    }
    const double value =
        static_cast<double>(digits) / kPowersOfTen[static_cast<std::size_t>(decimals)];
    return negative ? -value : value;
}

double textToReal(std::string_view text) {
    if (const std::optional<double> plain = plainDecimal(text)) {
        return *plain;
    }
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

namespace {

// splitText's pieces as views into `text`, the first ones into `first`. Returns splitText's count,
// or with `stopWhenFull` how many went into `first` (it stops once `first` is full).
template <bool stopWhenFull>
std::size_t splitViews(std::string_view text, std::string_view separator,
                       std::span<std::string_view> first) {
    if (text.empty() || (stopWhenFull && first.empty())) {
        return 0;
    }
    std::size_t count = 0;
    // The piece from `from` to `to`; whether the split goes on.
    const auto piece = [&](std::size_t from, std::size_t to) {
        if (count < first.size()) {
            first[count] = std::string_view(text.data() + from, to - from);
        }
        ++count;
        return !stopWhenFull || count < first.size();
    };
    if (separator.empty()) {
        piece(0, text.size());
        return count;
    }
    std::size_t itemStart = 0;
    std::size_t pos = 0;
    if (separator.size() == 1 && !isLeadByte(static_cast<unsigned char>(separator[0]))) {
        // One ASCII byte (the frame's "."), in one pass over the bytes: a lead byte takes the byte
        // after it along, so a second byte that equals the separator does not split.
        const char mark = separator[0];
        const char* const bytes = text.data();
        const std::size_t size = text.size();
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time while they are ASCII: the separator's bytes in a word found at
            // once (exactly: no carry crosses a byte below 0x80), in the order of the text.
            constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
            constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
            constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;
            const std::uint64_t marks = kOnes * static_cast<unsigned char>(mark);
            for (; pos + sizeof(std::uint64_t) <= size; pos += sizeof(std::uint64_t)) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes + pos, sizeof word);
                if ((word & kHighBits) != 0) {
                    break;  // a two-byte character: on byte by byte from this word
                }
                const std::uint64_t x = word ^ marks;  // a zero byte where the separator is
                std::uint64_t found = ~(((x & kLowBits) + kLowBits) | x | kLowBits);
                for (; found != 0; found &= found - 1) {
                    const std::size_t at =
                        pos + static_cast<std::size_t>(std::countr_zero(found)) / 8;
                    const bool more = piece(itemStart, at);
                    itemStart = at + 1;
                    if (!more) {
                        return count;
                    }
                }
            }
        }
        while (pos < size) {
            const char c = bytes[pos];
            if (c == mark) {
                if (!piece(itemStart, pos)) {
                    return count;
                }
                itemStart = ++pos;
            } else {
                pos += (isLeadByte(static_cast<unsigned char>(c)) && pos + 1 < size) ? 2 : 1;
            }
        }
        if (itemStart < size) {
            piece(itemStart, size);
        }
        return count;
    }
    while (pos < text.size()) {
        if (text.substr(pos, separator.size()) == separator) {
            if (!piece(itemStart, pos)) {
                return count;
            }
            pos += separator.size();
            itemStart = pos;
        } else {
            pos += characterLength(text, pos);  // a match never starts on a second byte
        }
    }
    if (itemStart < text.size()) {
        piece(itemStart, text.size());
    }
    return count;
}

}  // namespace

std::size_t splitTextInto(std::string_view text, std::string_view separator,
                          std::span<std::string_view> first) {
    return splitViews<false>(text, separator, first);
}

std::size_t splitTextFirst(std::string_view text, std::string_view separator,
                           std::span<std::string_view> first) {
    return splitViews<true>(text, separator, first);
}

std::vector<Text> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces(splitTextInto(text, separator, {}));
    splitTextInto(text, separator, pieces);
    return std::vector<Text>(pieces.begin(), pieces.end());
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
    // One ASCII character that is no letter, in a text of ASCII characters only (a readout):
    // every byte that equals it is a match.
    const auto letter = [](char c) { return foldAscii(c) >= 'a' && foldAscii(c) <= 'z'; };
    if (sought.size() == 1 && !letter(sought[0]) &&
        std::none_of(text.begin(), text.end(),
                     [](char c) { return isLeadByte(static_cast<unsigned char>(c)); })) {
        Text result;
        result.reserve(text.size());
        for (const char c : text) {
            if (c == sought[0]) {
                result += replacement;
            } else {
                result += c;
            }
        }
        return result;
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

}  // namespace quvo
