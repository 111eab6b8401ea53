// Frames to readouts: voltage, current and temperature by their codes, the current's sign,
// power and resistance from the readouts with their cascades, and the update stamp.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

// 161: volts in thousandths; 32: mA in hundredths; 43: "+"; field 9 "0": not negative.
const std::vector<int> kExample = {161, 5, 7, 32, 0, 1, 2, 3, 4, 0, 0,
                                   5,   6, 7, 43, 2, 5, 3, 0, 1, 2};

class FrameDecoderTest : public ::testing::Test {
  protected:
    // Feeds a frame and then the next start byte, which has it decoded.
    void decode(const std::vector<int>& frame) {
        c().临时转换框.setText("");
        fixture.state().frameByteCount = 0;
        for (const int value : frame) {
            fixture.window().assembler().onByteReceived(value);
        }
        fixture.window().assembler().onByteReceived(160);
    }
    void setClock(int hour, int minute, int second) {
        fixture.clock().set(LocalTime{2021, 3, 5, hour, minute, second});
    }
    Controls& c() { return fixture.c(); }

    WindowFixture fixture;
};

TEST_F(FrameDecoderTest, WorkedExample) {
    setClock(11, 59, 59);
    decode(kExample);
    EXPECT_EQ(c().电压显示框.text(), "1.234");
    EXPECT_EQ(c().电流显示框.text(), "5.67");
    EXPECT_EQ(c().温度显示框.text(), "+25.3");
    EXPECT_EQ(c().功率显示框.text(), "6.9968");  // 1.234 * 5.67 in single precision
    EXPECT_EQ(c().电阻显示框.text(), "0.2176");
    EXPECT_EQ(c().串口数据更新时间.text(), "3599");
}

TEST_F(FrameDecoderTest, FieldsByCodeAndLength) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> changes;  // 1-based position, byte
        std::size_t length;
        const char* previousCurrent;
        const char* volts;
        const char* current;
        const char* temperature;
    };
    const Row rows[] = {
        {"start 160: ten-thousandths", {{1, 160}}, 21, "8.8", "0.1234", "5.67", "+25.3"},
        {"start 162: hundredths", {{1, 162}}, 21, "8.8", "12.34", "5.67", "+25.3"},
        {"range 16: thousandths", {{4, 16}}, 21, "8.8", "1.234", "0.567", "+25.3"},
        {"range 0: ten-thousandths", {{4, 0}}, 21, "8.8", "1.234", "0.0567", "+25.3"},
        {"unknown range keeps the current", {{4, 33}}, 21, "8.8", "1.234", "8.8", "+25.3"},
        {"no start byte first keeps the voltage", {{1, 7}}, 21, "8.8", "9.9", "5.67", "+25.3"},
        {"14 bytes: too short", {}, 14, "8.8", "9.9", "8.8", "+7.7"},
        {"15 bytes: field 7 but no temperature", {}, 15, "8.8", "1.234", "5.67", "+7.7"},
        {"16 bytes: one temperature digit", {}, 16, "8.8", "1.234", "5.67", "+0.2"},
        {"17 bytes: two temperature digits", {}, 17, "8.8", "1.234", "5.67", "+2.5"},
        {"temperature code 0", {{15, 0}}, 21, "8.8", "1.234", "5.67", "+25.3"},
        {"temperature code 45", {{15, 45}}, 21, "8.8", "1.234", "5.67", "-25.3"},
        {"temperature below one degree",
         {{15, 0}, {16, 0}, {17, 0}},
         18,
         "8.8",
         "1.234",
         "5.67",
         "+0.3"},
        {"hundreds code 1", {{15, 1}}, 21, "8.8", "1.234", "5.67", "125.3"},
        {"hundreds code 1, one-digit degrees",
         {{15, 1}, {16, 0}},
         21,
         "8.8",
         "1.234",
         "5.67",
         "105.3"},
        {"hundreds code 1, tenths only",
         {{15, 1}, {16, 0}, {17, 0}, {18, 5}},
         21,
         "8.8",
         "1.234",
         "5.67",
         "100.5"},
        {"unknown temperature code", {{15, 44}}, 21, "8.8", "1.234", "5.67", "+7.7"},
        {"sign 45 at 19 bytes", {{19, 45}}, 19, "8.8", "1.234", "-5.67", "+25.3"},
        {"sign code other than 45", {{19, 43}}, 21, "8.8", "1.234", "5.67", "+25.3"},
        {"sign on the previous current",
         {{4, 33}, {19, 45}},
         21,
         "3.00",
         "1.234",
         "-3.00",
         "+25.3"},
        {"previous current already negative",
         {{4, 33}, {19, 45}},
         21,
         "-3.00",
         "1.234",
         "-3.00",
         "+25.3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c().电压显示框.setText("9.9");
        c().电流显示框.setText(row.previousCurrent);
        c().温度显示框.setText("+7.7");
        std::vector<int> frame = kExample;
        for (const auto& [position, value] : row.changes) {
            frame[static_cast<std::size_t>(position - 1)] = value;
        }
        frame.resize(row.length);
        decode(frame);
        EXPECT_EQ(c().电压显示框.text(), row.volts);
        EXPECT_EQ(c().电流显示框.text(), row.current);
        EXPECT_EQ(c().温度显示框.text(), row.temperature);
    }
}

// A digit field carries one digit per byte; any other byte there is noise on the line, and the
// whole frame goes: no readout changes and the update time stays as it was, so a line of nothing
// but noise goes stale as a silent one does. Code fields and the bytes past them take any value.
TEST_F(FrameDecoderTest, ANonDigitInADigitFieldDropsTheWholeFrame) {
    struct Row {
        const char* name;
        std::vector<std::pair<int, int>> changes;  // 1-based position, byte
        std::size_t length;                        // then bytes past position 21, if longer
        bool decoded;
    };
    const Row rows[] = {
        {"12 in the voltage's first digit", {{5, 12}}, 21, false},
        {"10 in the voltage's last digit", {{9, 10}}, 21, false},
        {"255 in the current's last digit", {{14, 255}}, 21, false},
        {"43 in the temperature's first digit", {{16, 43}}, 21, false},
        {"100 in the temperature's last digit", {{18, 100}}, 21, false},
        {"10 in a frame cut inside the temperature", {{17, 10}}, 17, false},
        {"10 in a frame cut inside the voltage", {{7, 10}}, 8, false},
        {"any byte in the code fields", {{2, 200}, {3, 255}, {20, 99}, {21, 10}}, 21, true},
        {"unknown codes", {{4, 99}, {15, 99}, {19, 99}}, 21, true},
        {"any byte past position 21", {}, 24, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c().电压显示框.setText("9.9");
        c().电流显示框.setText("8.8");
        c().温度显示框.setText("+7.7");
        c().功率显示框.setText("1.0");
        c().电阻显示框.setText("2.0");
        c().串口数据更新时间.setText("1");
        setClock(11, 0, 2);
        std::vector<int> frame = kExample;
        frame.resize(row.length, 255);
        for (const auto& [position, value] : row.changes) {
            frame[static_cast<std::size_t>(position - 1)] = value;
        }
        decode(frame);
        if (row.decoded) {
            EXPECT_EQ(c().电压显示框.text(), "1.234");
            EXPECT_EQ(c().串口数据更新时间.text(), "2");
        } else {
            EXPECT_EQ(c().电压显示框.text(), "9.9");
            EXPECT_EQ(c().电流显示框.text(), "8.8");
            EXPECT_EQ(c().温度显示框.text(), "+7.7");
            EXPECT_EQ(c().功率显示框.text(), "1.0");
            EXPECT_EQ(c().电阻显示框.text(), "2.0");
            EXPECT_EQ(c().串口数据更新时间.text(), "1");
        }
    }
    // The next whole frame decodes as ever.
    decode(kExample);
    EXPECT_EQ(c().电压显示框.text(), "1.234");
    EXPECT_EQ(c().串口数据更新时间.text(), "2");
}

TEST_F(FrameDecoderTest, NegativeCurrentKeepsPowerPositiveAndOverloadsResistance) {
    std::vector<int> frame = kExample;
    frame[18] = 45;
    decode(frame);
    EXPECT_EQ(c().电流显示框.text(), "-5.67");
    EXPECT_EQ(c().功率显示框.text(), "6.9968");
    EXPECT_EQ(c().电阻显示框.text(), "-OVLD-");
}

TEST_F(FrameDecoderTest, PowerAndResistanceFromTheReadouts) {
    struct Row {
        const char* volts;
        const char* current;
        const char* power;
        const char* resistance;
    };
    // Each row decodes a bare start byte, which decodes nothing but recomputes both.
    const Row rows[] = {
        {"1", "12345.6", "12346", "0.0001"},
        {"1", "1234.56", "1234.6", "0.0008"},
        {"1", "123.456", "123.46", "0.0081"},
        {"1", "12.3456", "12.346", "0.0810"},
        {"100", "1000", "-OVLD-", "0.1000"},    // P exactly 100000
        {"99999.99", "1", "100000", "-OVLD-"},  // P below 100000 in single precision
        {"10", "1", "10.000", "10.000"},
        {"100", "1", "100.00", "100.00"},
        {"999.99", "1", "999.99", "999.99"},
        {"1000", "1", "1000.0", "previous"},  // within the tolerance of 1000: no rule holds
        {"1000.0001", "1", "1000.0", "-OVLD-"},
        {"1.234", "-5.67", "6.9968", "-OVLD-"},
        {"5", "0.0000", "0.0000", "-OVLD-"},  // infinite quotient
        {"0", "0", "0.0000", "-OVLD-"},       // not-a-number quotient
        {"1e400", "2", "-OVLD-", "-OVLD-"},   // a typed voltage too large for a double
        {"1e400", "0", "-OVLD-", "-OVLD-"},   // a product that is not a number is no reading
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.volts) + " V, " + row.current + " mA");
        c().电压显示框.setText(row.volts);
        c().电流显示框.setText(row.current);
        c().功率显示框.setText("previous");
        c().电阻显示框.setText("previous");
        decode({160});
        EXPECT_EQ(c().电压显示框.text(), row.volts);
        EXPECT_EQ(c().电流显示框.text(), row.current);
        EXPECT_EQ(c().功率显示框.text(), row.power);
        EXPECT_EQ(c().电阻显示框.text(), row.resistance);
    }
}

TEST_F(FrameDecoderTest, BareStartByteTouchesOnlyStampPowerAndResistance) {
    c().电压显示框.setText("9.9");
    c().电流显示框.setText("8.8");
    c().温度显示框.setText("+7.7");
    setClock(12, 0, 0);
    decode({161});
    EXPECT_EQ(c().电压显示框.text(), "9.9");
    EXPECT_EQ(c().电流显示框.text(), "8.8");
    EXPECT_EQ(c().温度显示框.text(), "+7.7");
    EXPECT_EQ(c().功率显示框.text(), "87.120");
    EXPECT_EQ(c().电阻显示框.text(), "1.1250");
    EXPECT_EQ(c().串口数据更新时间.text(), "0");

    setClock(12, 42, 5);
    decode({161});
    EXPECT_EQ(c().串口数据更新时间.text(), "2525");
}

TEST_F(FrameDecoderTest, EmptyTextWritesNothing) {
    int writes = 0;
    for (EditBox* box : {&c().电压显示框, &c().电流显示框, &c().温度显示框, &c().功率显示框,
                         &c().电阻显示框, &c().串口数据更新时间}) {
        box->onTextChanged = [&writes] { ++writes; };
    }
    c().临时转换框.setText("");
    fixture.window().decoder().decodeFrame();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(c().串口数据更新时间.text(), "");
}

// The readouts of a frame's plain digits are written straight from the digits; the same frame with
// its digit fields in full-width digits, which the number rules read as the same numbers and the
// direct writing leaves to them, shows the same texts. Frames of every voltage scale, current
// range, temperature code and current sign, with fields of one to five digits and zeros.
TEST_F(FrameDecoderTest, DigitsWrittenStraightAreThoseOfTheNumberRules) {
    std::mt19937 random(24);
    const auto digits = [&random](std::size_t most) {
        std::string field(std::uniform_int_distribution<std::size_t>(1, most)(random), '0');
        const bool zeros = random() % 8 == 0;
        for (char& c : field) {
            c = zeros ? '0' : static_cast<char>('0' + random() % 10);
        }
        return field;
    };
    const auto fullWidth = [](const std::string& field) {
        std::string wide;
        for (const char c : field) {
            wide += '\xA3';
            wide += static_cast<char>(c - '0' + 0xB0);
        }
        return wide;
    };
    const char* const starts[] = {"160", "161", "162"};
    const char* const ranges[] = {"32", "16", "0"};
    const char* const codes[] = {"43", "0", "45", "1"};
    const char* const signs[] = {"45", "0"};
    for (int i = 0; i < 4000; ++i) {
        SCOPED_TRACE(i);
        const std::string volts = digits(5);
        const std::string amps = digits(5);
        const std::string degrees = digits(3);
        const auto frame = [&](const std::string& v, const std::string& a, const std::string& t) {
            return std::string(starts[i % 3]) + ".5.7." + ranges[i / 3 % 3] + "." + v + "." + a +
                   "." + codes[i / 9 % 4] + "." + t + "." + signs[i / 36 % 2] + ".12.";
        };
        std::array<Text, 5> shown[2];
        for (int wide = 0; wide < 2; ++wide) {
            c().临时转换框.setText(
                wide ? frame(fullWidth(volts), fullWidth(amps), fullWidth(degrees))
                     : frame(volts, amps, degrees));
            fixture.window().decoder().decodeFrame();
            shown[wide] = {c().电压显示框.text(), c().电流显示框.text(), c().温度显示框.text(),
                           c().功率显示框.text(), c().电阻显示框.text()};
        }
        ASSERT_EQ(shown[0], shown[1]);
    }
}

}  // namespace
}  // namespace quvo
