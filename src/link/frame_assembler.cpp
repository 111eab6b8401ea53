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

}  // namespace

FrameAssembler::FrameAssembler(Controls& c, ProgramState& s, FrameDecoder& d)
    : c_(c), s_(s), decoder_(d) {}

void FrameAssembler::onByteReceived(int value) {
    EditBox& assembly = c_.临时转换框;
    const bool startByte = value >= kFirstStartByte && value <= kLastStartByte;
    if (awaitingStart_ && !startByte) {
        return;
    }
    awaitingStart_ = false;
    if (startByte) {
        // The frame in progress is complete only now: decode it before starting the next one. A
        // frame with anything but a digit in a digit field is line noise, not a reading: it is
        // dropped whole, so the readouts keep their values and the update time is not renewed.
        if (!damaged_) {
            decoder_.decodeFrame();
        }
        assembly.setText(Text{});
        s_.frameByteCount = 0;
    }
    if (assembly.text().empty()) {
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
    // Without start bytes the text would grow for ever; no field the decoder reads lies this far.
    if (assembly.text().size() >= kMaxAssemblyBytes) {
        return;
    }
    // The byte's decimal text and its "." built on the stack.
    std::array<char, 16> piece{};
    char* end = piece.data();
    if (value >= 0 && value < 256) {
        const ByteText& text = kByteTexts[static_cast<std::size_t>(value)];
        piece = {text.chars[0], text.chars[1], text.chars[2], text.chars[3]};
        end += text.length;
    } else {
        end = std::to_chars(piece.data(), piece.data() + piece.size() - 1, value).ptr;
    }
    if (endsField(s_.frameByteCount)) {
        *end++ = '.';
    }
    assembly.appendText(
        std::string_view(piece.data(), static_cast<std::size_t>(end - piece.data())));
}

std::size_t FrameAssembler::onBytesReceived(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return 0;
    }
    const auto isStart = [](int value) {
        return value >= kFirstStartByte && value <= kLastStartByte;
    };
    if (isStart(bytes[0])) {
        onByteReceived(bytes[0]);
        return 1;
    }
    // Up to the next start byte no handler runs: the texts are collected here and appended once.
    EditBox& assembly = c_.临时转换框;
    const std::size_t had = assembly.text().size();
    std::array<char, kMaxAssemblyBytes + 8> run;  // room for the last piece past the bound
    std::size_t length = 0;
    std::size_t taken = 0;
    for (; taken < bytes.size(); ++taken) {
        const int value = bytes[taken];
        if (isStart(value)) {
            break;
        }
        if (awaitingStart_) {
            continue;
        }
        if (had + length == 0) {
            damaged_ = false;
        }
        if (s_.frameByteCount < std::numeric_limits<std::int32_t>::max()) {
            ++s_.frameByteCount;
        }
        if (value > kLargestDigit && holdsDigit(s_.frameByteCount)) {
            damaged_ = true;
        }
        if (had + length >= kMaxAssemblyBytes) {
            continue;
        }
        const ByteText& text = kByteTexts[static_cast<std::size_t>(value)];
        std::copy(text.chars.begin(), text.chars.end(), run.begin() + length);
        length += text.length;
        if (endsField(s_.frameByteCount)) {
            run[length++] = '.';
        }
    }
    if (length > 0) {
        assembly.appendText(std::string_view(run.data(), length));
    }
    return taken;
}

void FrameAssembler::resynchronise() {
    c_.临时转换框.setText(Text{});
    s_.frameByteCount = 0;
    awaitingStart_ = true;
    damaged_ = false;
}

}  // namespace quvo
