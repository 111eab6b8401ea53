#include "link/frame_assembler.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "link/frame_decoder.hpp"
#include "state/controls.hpp"
#include "state/program_state.hpp"

namespace quvo {

namespace {

// The byte's text equals "160", "161" or "162" exactly when its value is one of these.
constexpr int kFirstStartByte = 160;
constexpr int kLastStartByte = 162;

// Positions (1-based, start byte first) after which a field ends and a "." follows: 1 to 4, 9, 14,
// 15, 18, 19 and 21, one bit each.
constexpr std::uint32_t kFieldEnds = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 9) |
                                     (1u << 14) | (1u << 15) | (1u << 18) | (1u << 19) | (1u << 21);
// Positions of the voltage (5-9), current (10-14) and temperature (16-18) digits: the meter sends
// one decimal digit per byte there, 0 to 9.
constexpr std::uint32_t kDigitFields =
    (((1u << 15) - 1) & ~((1u << 5) - 1)) | (1u << 16) | (1u << 17) | (1u << 18);

bool endsField(std::int32_t position) {
    return position >= 0 && position < 32 && ((kFieldEnds >> position) & 1u) != 0;
}

bool holdsDigit(std::int32_t position) {
    return position >= 0 && position < 32 && ((kDigitFields >> position) & 1u) != 0;
}

// The decimal text of every byte value with room for the field's "." after it, made once: this
// runs for every byte received.
struct ByteText {
    std::array<char, 4> chars{};
    std::uint8_t length = 0;
};

constexpr std::array<ByteText, 256> makeByteTexts() {
    std::array<ByteText, 256> texts{};
    for (int value = 0; value < 256; ++value) {
        ByteText& t = texts[static_cast<std::size_t>(value)];
        if (value >= 100) {
            t.chars[t.length++] = static_cast<char>('0' + value / 100);
        }
        if (value >= 10) {
            t.chars[t.length++] = static_cast<char>('0' + value / 10 % 10);
        }
        t.chars[t.length++] = static_cast<char>('0' + value % 10);
    }
    return texts;
}

constexpr std::array<ByteText, 256> kByteTexts = makeByteTexts();

constexpr int kLargestDigit = 9;

bool isStartByte(int value) {
    return value >= kFirstStartByte && value <= kLastStartByte;
}

// Writes the decimal text of a received value at `out` and gives its end.
char* writeByteText(int value, char* out) {
    if (value >= 0 && value < 256) {
        const ByteText& text = kByteTexts[static_cast<std::size_t>(value)];
        std::copy(text.chars.begin(), text.chars.end(), out);
        return out + text.length;
    }
    return std::to_chars(out, out + 11, value).ptr;
}

}  // namespace

FrameAssembler::FrameAssembler(Controls& c, ProgramState& s, FrameDecoder& d)
    : c_(c), s_(s), decoder_(d) {}

void FrameAssembler::onByteReceived(int value) {
    if (isStartByte(value)) {
        // The frame in progress is complete only now: decode it before starting the next one. A
        // frame with anything but a digit in a digit field is line noise, not a reading: it is
        // dropped whole, so the readouts keep their values and the update time is not renewed.
        awaitingStart_ = false;
        if (!damaged_) {
            decoder_.decodeFrame();
        }
        c_.临时转换框.setText(Text{});
        s_.frameByteCount = 0;
    }
    // The start byte itself is the new frame's first byte.
    append(std::span<const int>(&value, 1));
}

std::size_t FrameAssembler::onBytesReceived(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return 0;
    }
    if (isStartByte(bytes[0])) {
        onByteReceived(bytes[0]);
        return 1;
    }
    // Up to the next start byte no handler runs: the texts are collected and appended once.
    const std::size_t run = static_cast<std::size_t>(
        std::find_if(bytes.begin(), bytes.end(), [](int value) { return isStartByte(value); }) -
        bytes.begin());
    append(bytes.first(run));
    return run;
}

template <typename Value>
void FrameAssembler::append(std::span<const Value> values) {
    if (awaitingStart_) {
        return;
    }
    EditBox& assembly = c_.临时转换框;
    const std::size_t had = assembly.text().size();
    // Room for the last piece past the bound: a value's text and its ".".
    std::array<char, kMaxAssemblyBytes + 16> texts;
    std::size_t length = 0;
    for (const int value : values) {
        if (had + length == 0) {
            // A new text (after a start byte, or emptied by a disconnect): nothing of it seen yet.
            damaged_ = false;
        }
        // Saturates instead of wrapping, so a stream that never sends a start byte stays defined.
        if (s_.frameByteCount < std::numeric_limits<std::int32_t>::max()) {
            ++s_.frameByteCount;
        }
        if (value > kLargestDigit && holdsDigit(s_.frameByteCount)) {
            damaged_ = true;
        }
        // Without start bytes the text would grow for ever; no field the decoder reads lies this
        // far.
        if (had + length >= kMaxAssemblyBytes) {
            continue;
        }
        char* end = writeByteText(value, texts.data() + length);
        if (endsField(s_.frameByteCount)) {
            *end++ = '.';
        }
        length = static_cast<std::size_t>(end - texts.data());
    }
    if (length > 0) {
        assembly.appendText(std::string_view(texts.data(), length));
    }
}

void FrameAssembler::resynchronise() {
    c_.临时转换框.setText(Text{});
    s_.frameByteCount = 0;
    awaitingStart_ = true;
    damaged_ = false;
}

}  // namespace quvo
