#include "link/frame_assembler.hpp"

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

// Positions (1-based, start byte first) after which a field ends and a "." follows.
bool endsField(std::int32_t position) {
    switch (position) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 9:
        case 14:
        case 15:
        case 18:
        case 19:
        case 21:
            return true;
        default:
            return false;
    }
}

// Positions of the voltage (5-9), current (10-14) and temperature (16-18) digits: the meter sends
// one decimal digit per byte there, 0 to 9.
bool holdsDigit(std::int32_t position) {
    return (position >= 5 && position <= 14) || (position >= 16 && position <= 18);
}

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
    // The byte's decimal text and its "." built on the stack: this runs for every byte received.
    std::array<char, 16> piece{};
    char* end = std::to_chars(piece.data(), piece.data() + piece.size() - 1, value).ptr;
    if (endsField(s_.frameByteCount)) {
        *end++ = '.';
    }
    assembly.appendText(
        std::string_view(piece.data(), static_cast<std::size_t>(end - piece.data())));
}

void FrameAssembler::resynchronise() {
    c_.临时转换框.setText(Text{});
    s_.frameByteCount = 0;
    awaitingStart_ = true;
    damaged_ = false;
}

}  // namespace quvo
