// The byte handler: dotted decimal text by position, start bytes that hand the previous text to
// the decoder, and the bounds on a stream that never sends a start byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "support/test_support.hpp"
#include "text/numeric_text.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

const std::vector<int> kExample = {161, 5, 7, 32, 0, 1, 2, 3, 4, 0, 0,
                                   5,   6, 7, 43, 2, 5, 3, 0, 1, 2};

class FrameAssemblerTest : public ::testing::Test {
  protected:
    FrameAssemblerTest() {
        // The decoder stamps the update time for every text it gets, so this records each text
        // handed to it, read at the moment it decodes.
        fixture.c().串口数据更新时间.onTextChanged = [this] {
            decoded.push_back(fixture.c().临时转换框.text());
        };
    }

    void feed(const std::vector<int>& bytes) {
        for (const int value : bytes) {
            fixture.window().assembler().onByteReceived(value);
        }
    }
    const Text& text() { return fixture.c().临时转换框.text(); }
    std::int32_t count() { return fixture.state().frameByteCount; }

    WindowFixture fixture;
    std::vector<Text> decoded;
};

TEST_F(FrameAssemblerTest, DotsFollowPositionsNotValues) {
    struct Row {
        const char* name;
        std::vector<int> bytes;
        const char* text;
    };
    std::vector<int> longFrame = kExample;
    longFrame.insert(longFrame.end(), {9, 8, 7, 6});
    const Row rows[] = {
        {"worked example", kExample, "161.5.7.32.01234.00567.43.253.0.12."},
        {"positions 22 on run together, no dot", longFrame,
         "161.5.7.32.01234.00567.43.253.0.12.9876"},
        {"values of 10 and more in digit fields",
         {162, 0, 0, 16, 12, 0, 255, 3, 4},
         "162.0.0.16.12025534."},
        {"bytes before the first start byte", {7, 8, 9, 10, 11, 12}, "7.8.9.10.1112"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fixture.c().临时转换框.setText("");
        fixture.state().frameByteCount = 0;
        feed(row.bytes);
        EXPECT_EQ(text(), row.text);
        EXPECT_EQ(count(), static_cast<std::int32_t>(row.bytes.size()));
    }
    EXPECT_TRUE(decoded.empty());  // only the rows' own start bytes arrived, on empty texts
}

TEST_F(FrameAssemblerTest, FrameLengthGivesFieldCount) {
    // Bytes in a frame (start byte included) -> fields the decoder splits out of it.
    const int kFields[] = {0, 1, 2, 3, 4, 5, 5, 5,  5,  5,  6,  6,  6,
                           6, 6, 7, 8, 8, 8, 9, 10, 10, 11, 11, 11, 11};
    for (int length = 1; length <= 25; ++length) {
        SCOPED_TRACE(length);
        fixture.c().临时转换框.setText("");
        std::vector<int> frame{160};
        for (int position = 2; position <= length; ++position) {
            frame.push_back(position % 10);
        }
        feed(frame);
        EXPECT_EQ(splitText(text(), ".").size(), static_cast<std::size_t>(kFields[length]));
    }
}

TEST_F(FrameAssemblerTest, StartByteDecodesThePreviousTextThenRestarts) {
    struct Row {
        const char* name;
        std::vector<int> bytes;
        std::vector<Text> decoded;
        const char* text;
    };
    const Row rows[] = {
        {"start byte on an empty text decodes nothing", {161}, {}, "161."},
        {"two start bytes in a row", {160, 160}, {"160."}, "160."},
        {"partial text before the first start byte",
         {7, 8, 9, 161, 5, 162},
         {"7.8.9.", "161.5."},
         "162."},
        {"a whole frame", {161, 5, 7, 32, 0, 1, 2, 3, 4, 161}, {"161.5.7.32.01234."}, "161."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fixture.c().临时转换框.setText("");
        fixture.state().frameByteCount = 0;
        decoded.clear();
        feed(row.bytes);
        EXPECT_EQ(decoded, row.decoded);
        EXPECT_EQ(text(), row.text);
        EXPECT_EQ(count(), 1);
    }
}

TEST_F(FrameAssemblerTest, CountCarriesAcrossDisconnectUntilTheNextStartByte) {
    feed({161, 1, 2, 3, 14, 5});         // noise in a digit field: this frame would be dropped
    fixture.c().临时转换框.setText("");  // what disconnect does; the count stays, the noise goes
    feed({6, 7, 8, 9});                  // positions 7 to 10: a dot after 9
    EXPECT_EQ(text(), "678.9");
    EXPECT_EQ(count(), 10);

    feed({160});
    EXPECT_EQ(decoded, std::vector<Text>{"678.9"});
    EXPECT_EQ(text(), "160.");
    EXPECT_EQ(count(), 1);
}

TEST_F(FrameAssemblerTest, EndlessFrameStopsGrowingAtTheBound) {
    feed({161});
    feed(std::vector<int>(600, 255));
    const Text full = text();
    EXPECT_GE(full.size(), FrameAssembler::kMaxAssemblyBytes);
    EXPECT_LT(full.size(), FrameAssembler::kMaxAssemblyBytes + 4);  // one "255." at most past it
    EXPECT_EQ(full.substr(0, 36), "161.255.255.255.255255255255255.2552");

    feed(std::vector<int>(100, 7));
    EXPECT_EQ(text(), full);
    EXPECT_EQ(count(), 701);  // still counted

    feed({162});
    EXPECT_TRUE(decoded.empty());  // 255 in its digit fields: noise, never decoded
    EXPECT_EQ(text(), "162.");
}

TEST_F(FrameAssemblerTest, CountSaturatesInsteadOfWrapping) {
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    fixture.state().frameByteCount = top - 1;
    feed({5});
    EXPECT_EQ(count(), top);
    feed({6});
    EXPECT_EQ(count(), top);
    EXPECT_EQ(text(), "56");

    feed({161});
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(text(), "161.");
}

// The bytes of a read taken a run at a time give, after every run, the texts, the count, the
// decoded frames and the readouts that the same bytes give one at a time: frames whole and cut
// anywhere, noise in digit fields, bytes before the first start byte, a frame past the bound and
// a resynchronised line.
TEST(FrameAssemblerRuns, ARunAtATimeIsByteByByte) {
    std::mt19937 random(24);
    std::vector<int> stream = {7, 8, 9};
    for (int frame = 0; frame < 300; ++frame) {
        std::vector<int> bytes = kExample;
        bytes[0] = 160 + frame % 3;
        bytes[3] = (frame % 4 == 0) ? 16 : (frame % 4 == 1) ? 32 : 0;
        for (int at = 4; at < 21; ++at) {
            bytes[static_cast<std::size_t>(at)] = static_cast<int>(random() % 10);
        }
        if (frame % 17 == 0) {
            bytes[7] = 200;  // noise in a digit field
        }
        if (frame % 41 == 0) {
            bytes.resize(600, 5);  // no start byte for longer than the bound
        }
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    WindowFixture single;
    WindowFixture runs;
    std::size_t at = 0;
    for (int reads = 0; at < stream.size(); ++reads) {
        if (reads % 50 == 25) {
            // A meter back after a loss: everything up to the next start byte is dropped.
            single.window().assembler().resynchronise();
            runs.window().assembler().resynchronise();
        }
        const std::size_t size = std::min<std::size_t>(1 + random() % 40, stream.size() - at);
        std::vector<std::uint8_t> read(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                       stream.begin() + static_cast<std::ptrdiff_t>(at + size));
        for (const std::uint8_t value : read) {
            single.window().assembler().onByteReceived(value);
        }
        std::span<const std::uint8_t> rest(read);
        while (!rest.empty()) {
            const std::size_t took = runs.window().assembler().onBytesReceived(rest);
            ASSERT_GE(took, 1u);
            rest = rest.subspan(took);
        }
        at += size;
        ASSERT_EQ(runs.c().临时转换框.text(), single.c().临时转换框.text()) << at;
        ASSERT_EQ(runs.state().frameByteCount, single.state().frameByteCount) << at;
        for (const auto box : {&Controls::电压显示框, &Controls::电流显示框, &Controls::功率显示框,
                               &Controls::电阻显示框, &Controls::温度显示框}) {
            ASSERT_EQ((runs.c().*box).text(), (single.c().*box).text()) << at;
        }
    }
}

}  // namespace
}  // namespace quvo
