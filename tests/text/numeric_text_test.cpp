// The number <-> text rules every readout goes through. Each table starts with the meter program's
// documented examples, then the edges where a plausible implementation goes wrong.

#include "text/numeric_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quvo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumericTextTest, IntToText) {
    const struct {
        std::int32_t value;
        std::string_view text;
    } cases[] = {
        {0, "0"},
        {-5, "-5"},
        {3599, "3599"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {std::numeric_limits<std::int32_t>::max(), "2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intToText(c.value), c.text) << c.value;
    }
}

TEST(NumericTextTest, RealToText) {
    const struct {
        double value;
        std::string_view text;
    } cases[] = {
        {3599.0, "3599"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333"},
        {1e13, "1e+013"},
        {0.00001, "1e-005"},
        {1.5e20, "1.5e+020"},
        {-0.0, "-0"},
        // Plain notation runs from exponent -4 to 12 of the value after rounding to 13 digits.
        {1e12, "1000000000000"},
        {9999999999999.0, "9999999999999"},
        {9999999999999.5, "1e+013"},
        {0.0001, "0.0001"},
        {0.000099999999999996, "0.0001"},
        {0.00009999999999, "9.999999999e-005"},
        {-2.5e-7, "-2.5e-007"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.797693134862e+308"},
        {5e-324, "4.940656458412e-324"},
        {0.1 + 0.2, "0.3"},
        {kInf, "inf"},
        {-kInf, "-inf"},
        {kNaN, "nan"},
        {-kNaN, "nan"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(realToText(c.value), c.text) << c.text;
    }
}

TEST(NumericTextTest, FormatFixed) {
    const struct {
        double x;
        int decimals;
        std::string_view text;
    } cases[] = {
        {2.675, 2, "2.68"},
        {1.005, 2, "1.01"},
        {5, 3, "5.000"},
        {12345.6, 0, "12346"},
        {-2.5, 0, "-3"},
        {9.99996, 4, "10.0000"},
        {0, 4, "0.0000"},
        {-0.00004, 4, "-0.0000"},
        {0.5, 0, "1"},
        {1.5, 0, "2"},
        {0.125, 2, "0.13"},
        {123.45678, 3, "123.457"},
        {9999.96, 1, "10000.0"},
        {1e13, 0, "1e+013"},
        // Zero and values rounding to zero keep their sign.
        {-0.0, 0, "-0"},
        {-0.0, 2, "-0.00"},
        {-0.4, 0, "-0"},
        // The 1e-12 nudge decides cases just below a half.
        {0.4999999999995, 0, "1"},
        {0.4999999999985, 0, "0"},
        {-0.4999999999995, 0, "-1"},
        // Zeros are only appended: exponent texts keep every character.
        {0.1, 3, "0.100"},
        {1e13, 2, "1e+013.00"},
        {1.5e20, 2, "1.5e+020"},
        {1e20, 0, "1e+020"},            // beyond any integer type, still rounded correctly
        {1.23e-5, 10, "1.23e-005000"},  // counted as characters after the point
        {kInf, 2, "inf.00"},
        {-kInf, 0, "-inf"},
        {kNaN, 1, "nan.0"},
        // Decimal counts outside 0..10 are clamped.
        {2.5, -3, "3"},
        {1.23456, 20, "1.2345600000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatFixed(c.x, c.decimals), c.text) << c.text;
    }
}

TEST(NumericTextTest, TextToInt) {
    const struct {
        std::string_view text;
        std::int32_t value;
    } cases[] = {
        {" 42abc", 42},
        {"12.7", 12},
        {"+7", 7},
        {"", 0},
        {"-OVLD-", 0},
        {"\xA3\xB3\xA3\xB5\xA3\xB9\xA3\xB9", 3599},  // full-width digits
        {"2147483648", std::numeric_limits<std::int32_t>::min()},
        {"4294967297", 1},
        {"  -0017xyz", -17},
        {"-", 0},
        {"\xA3\xB1\xA3\xB2", 12},
        {"-2147483649", 2147483647},
        {"\t\n\v\f\r 9", 9},
        {"\xA1\xA1\xA1\xA1"
         "42",
         42},  // ideographic spaces
        {"\xA3\xAD"
         "5",
         -5},  // full-width minus
        {"1\xA3\xB2"
         "3",
         123},
        {"+-3", 0},
        {"\x81"
         "5",
         0},  // the 5 is the second byte of a two-byte character
        {"\xA3", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToInt(c.text), c.value) << c.text;
    }
}

TEST(NumericTextTest, TextToReal) {
    const struct {
        std::string_view text;
        double value;
    } cases[] = {
        {"+23.4", 23.4},
        {"-12.3", -12.3},
        {".5", 0.5},
        {"1.5V", 1.5},
        {"1d3", 1000},
        {"", 0},
        {"*", 0},
        {"-OVLD-", 0},
        {"  3.25e2", 325},
        {"5.", 5},
        {".", 0},
        {"inf", 0},
        {"-nan", 0},
        {"0x1A", 0},
        {"1D-2", 0.01},
        {"2E+3", 2000},
        {"1e", 1},
        {"1e+", 1},
        {"1.2.3", 1.2},
        {"+.5e1x", 5},
        {"+-1", 0},
        {"\xA3\xAB\xA3\xB1\xA3\xAE\xA3\xB5\xA3\xE5\xA3\xB1", 15},  // full-width "+1.5e1"
        {"\xA1\xA1"
         "7.5",
         7.5},
        {"\x81"
         "5",
         0},
        {"0.1", 0.1},
        {"1e-310", 1e-310},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"9007199254740993", 9007199254740992.0},  // a tie goes to the even neighbour
        {"1000e306", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
        {"1e99999999999999999999", kInf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textToReal(c.text), c.value) << c.text;
    }
    EXPECT_TRUE(std::signbit(textToReal("-0")));
    EXPECT_TRUE(std::signbit(textToReal("-1e-400")));
    EXPECT_FALSE(std::signbit(textToReal("-")));
}

TEST(NumericTextTest, TextToRealReadsLongDigitStringsExactly) {
    // Every digit counts: just above the tie the value rounds up.
    EXPECT_EQ(textToReal("9007199254740993." + std::string(500, '0') + "1"), 0x1p53 + 2.0);
    EXPECT_EQ(textToReal("0." + std::string(600, '0') + "1e601"), 1.0);
    EXPECT_EQ(textToReal(std::string(400, '0') + "25" + std::string(300, '0') + "e-300"), 25.0);
}

TEST(NumericTextTest, RealToInt) {
    const struct {
        double value;
        std::int32_t result;
    } cases[] = {
        {2299.99995, 2299},
        {-1.5, -1},
        {3000000000.0, -1294967296},
        {-0.9, 0},
        {4294967296.0, 0},
        {4294967297.9, 1},
        {-2147483649.0, 2147483647},
        {9223372036854774784.0, -1024},  // the largest double below 2^63
        {0x1p63, 0},
        {-0x1p63, 0},
        {1e300, 0},
        {kInf, 0},
        {-kInf, 0},
        {kNaN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(realToInt(c.value), c.result) << realToText(c.value);
    }
}

TEST(NumericTextTest, SplitText) {
    using Items = std::vector<Text>;
    const struct {
        std::string_view text;
        std::string_view separator;
        Items items;
    } cases[] = {
        {"160.5.7.", ".", {"160", "5", "7"}},
        {"a..b", ".", {"a", "", "b"}},
        {".a", ".", {"", "a"}},
        {"abc", ".", {"abc"}},
        {"", ".", {}},
        {"1.2", "", {"1.2"}},
        {".", ".", {""}},
        {"..", ".", {"", ""}},
        {"a<>b<>", "<>", {"a", "b"}},
        {"aaa", "aa", {"", "a"}},
        // A two-byte character whose second byte is "." is not cut.
        {"\x81.x.y", ".", {"\x81.x", "y"}},
        {"\x81..a", ".", {"\x81.", "a"}},
        {"a.\x81", ".", {"a", "\x81"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitText(c.text, c.separator), c.items) << c.text;
    }
}

// The pieces of any text of separators, ASCII and two-byte characters, across the eight-byte steps
// of the ASCII scan and a two-byte character anywhere in them, are those of a plain reading one
// character at a time; and the first of them alone, as many as asked for, are its first.
TEST(NumericTextTest, SplitTextAtEveryPlaceOfAWord) {
    const auto reference = [](std::string_view text) {
        std::vector<Text> pieces;
        Text piece;
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (text[pos] == '.') {
                pieces.push_back(piece);
                piece.clear();
                continue;
            }
            piece += text[pos];
            if (static_cast<unsigned char>(text[pos]) >= 0x80 && pos + 1 < text.size()) {
                piece += text[++pos];
            }
        }
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        return pieces;
    };
    std::mt19937 random(7);
    const char alphabet[] = {'.', '.', '1', '6', 'a', '\x81', '\xA3'};
    for (int i = 0; i < 20000; ++i) {
        Text text(random() % 40, ' ');
        const bool ascii = i % 2 == 0;
        for (char& c : text) {
            c = alphabet[random() % (ascii ? 5 : 7)];
        }
        const std::vector<Text> pieces = reference(text);
        EXPECT_EQ(splitText(text, "."), pieces) << text;
        std::array<std::string_view, 12> first;
        const std::size_t wanted = random() % (first.size() + 1);
        const std::size_t given = splitTextFirst(text, ".", std::span(first).first(wanted));
        ASSERT_EQ(given, std::min(wanted, pieces.size())) << text;
        EXPECT_EQ(
            std::vector<Text>(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(given)),
            std::vector<Text>(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(given)))
            << text;
    }
}

// The readout fields of a frame written from their digits: for every field of one to five digits
// and every count of decimals the text of formatFixed of its integer scaled down, and the value
// textToReal reads from that text.
TEST(NumericTextTest, ScaledDigitsAreFormatFixedOfTheField) {
    const double scales[] = {1, 10, 100, 1000, 10000};
    for (std::size_t length = 1; length <= 5; ++length) {
        const int count = static_cast<int>(std::pow(10, length));
        for (int n = 0; n < count; ++n) {
            Text field = intToText(n);
            field.insert(0, length - field.size(), '0');
            for (int decimals = 0; decimals <= 4; ++decimals) {
                const std::optional<ScaledDigits> scaled = scaledDigits(field, decimals);
                ASSERT_TRUE(scaled) << field;
                const Text general = formatFixed(textToInt(field) / scales[decimals], decimals);
                ASSERT_EQ(scaled->text(), general) << field << " " << decimals;
                ASSERT_EQ(scaled->value, textToReal(general)) << field << " " << decimals;
            }
        }
    }
    const struct {
        std::string_view field;
        int decimals;
    } others[] = {{"", 2},   {"123456", 2},   {"12a", 2}, {"-1", 2}, {" 1", 2},
                  {"1 ", 2}, {"\xA3\xB1", 2}, {"1", -1},  {"1", 5}};
    for (const auto& other : others) {
        EXPECT_FALSE(scaledDigits(other.field, other.decimals)) << other.field;
    }
}

TEST(NumericTextTest, ReplaceText) {
    const struct {
        std::string_view text;
        std::string_view sought;
        std::string_view replacement;
        std::string_view result;
    } cases[] = {
        {"Program.EXE", ".exe", "", "Program"},
        {"--5", "-", "", "5"},
        {"a.EXE.exe", ".exe", "", "a"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
        {"exe", "EXE", "1", "1"},
        {"aaa", "aa", "b", "ba"},
        {"ab", "b", "bb", "abb"},
        {"@", "`", "x", "@"},  // only letters are folded
        // Two-byte characters: stepped over whole, their second byte compared exactly.
        {"\x81.x.", ".", "", "\x81.x"},
        {"\x81"
         "aa",
         "A", "X",
         "\x81"
         "aX"},
        {"\x81"
         "A",
         "\x81"
         "a",
         "X",
         "\x81"
         "A"},
        {"\x81"
         "A",
         "\x81"
         "A",
         "X", "X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replaceText(c.text, c.sought, c.replacement), c.result) << c.text;
    }
}

TEST(NumericTextTest, RealComparisons) {
    const struct {
        double x;
        double c;
        bool greater;
        bool less;
    } cases[] = {
        {9.99999995, 10, false, false}, {10.0000002, 10, true, false}, {9.9999998, 10, false, true},
        {1e-7, 0, false, false},  // exactly the tolerance is still within it
        {-1e-7, 0, false, false},       {kInf, 0, true, false},        {-kInf, 0, false, true},
        {kNaN, 1, false, true},         {1, kNaN, false, true},        {kInf, kInf, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(realGreater(c.x, c.c), c.greater) << c.x << " > " << c.c;
        EXPECT_EQ(realLess(c.x, c.c), c.less) << c.x << " < " << c.c;
    }
}

}  // namespace
}  // namespace quvo
