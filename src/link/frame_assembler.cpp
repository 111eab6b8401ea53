#include "link/frame_assembler.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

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

// What a position (counted from 1) is, looked up once per byte: whether a "." follows it and
// whether it holds a digit. Positions outside the table (below 1, past 31) are neither.
constexpr std::uint8_t kEndsField = 1;
constexpr std::uint8_t kHoldsDigit = 2;
constexpr std::size_t kPositions = 32;

constexpr std::array<std::uint8_t, kPositions> makePositionKinds() {
    std::array<std::uint8_t, kPositions> kinds{};
    for (std::size_t position = 0; position < kPositions; ++position) {
        kinds[position] =
            static_cast<std::uint8_t>((((kFieldEnds >> position) & 1u) != 0 ? kEndsField : 0) |
                                      (((kDigitFields >> position) & 1u) != 0 ? kHoldsDigit : 0));
    }
    return kinds;
}

constexpr std::array<std::uint8_t, kPositions> kPositionKinds = makePositionKinds();

std::uint8_t kindOf(std::int32_t position) {
    const auto at = static_cast<std::uint32_t>(position);  // a negative one falls outside
    return at < kPositions ? kPositionKinds[at] : 0;
}

// The decimal text of every byte value with the field's "." after it, made once: this runs for
// every byte received.
struct alignas(8) ByteText {  // eight bytes: an entry is found by a shift of its value
    std::array<char, 4> chars{};
    std::uint8_t length = 0;  // without the "."
    std::uint8_t kind = 0;    // kHoldsDigit when the value is no digit: set where a digit field is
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
        t.chars[t.length] = '.';
        t.kind = value > 9 ? kHoldsDigit : 0;
    }
    return texts;
}

constexpr std::array<ByteText, 256> kByteTexts = makeByteTexts();

constexpr int kLargestDigit = 9;

bool isStartByte(int value) {
    return value >= kFirstStartByte && value <= kLastStartByte;
}

// Writes the decimal text of a received value at `out`, with a "." after it when `dot`, and gives
// its end. Writes up to 12 bytes.
char* writeByteText(int value, bool dot, char* out) {
    if (value >= 0 && value < 256) {
        const ByteText& text = kByteTexts[static_cast<std::size_t>(value)];
        std::memcpy(out, text.chars.data(), text.chars.size());
        return out + text.length + (dot ? 1 : 0);
    }
    char* end = std::to_chars(out, out + 11, value).ptr;
    if (dot) {
        *end++ = '.';
    }
    return end;
}

// The most one value writes: a received int's text and its ".".
constexpr std::size_t kLongestPiece = 12;

// Where a run of values is being written: its frame position, whether a digit field took a
// non-digit, and the end of the texts so far.
struct Collecting {
    std::int32_t position;
    bool damaged;
    char* out;
};

// Counts, checks and writes the values up to a start byte (when `stopAtStart`) or the end: the
// position saturates, positions outside the table count as no field, and nothing is written from
// `limit` on. Returns how many values it took.
template <bool stopAtStart, typename Value>
std::size_t collect(std::span<const Value> values, Collecting& at, const char* limit) {
    std::size_t taken = 0;
    for (; taken < values.size(); ++taken) {
        const int value = values[taken];
        if constexpr (stopAtStart) {
            if (isStartByte(value)) {
                break;
            }
        }
        // Saturates instead of wrapping, so a stream that never sends a start byte stays defined.
        if (at.position < std::numeric_limits<std::int32_t>::max()) {
            ++at.position;
        }
        const std::uint8_t kind = kindOf(at.position);
        at.damaged = at.damaged || (value > kLargestDigit && (kind & kHoldsDigit) != 0);
        if (at.out >= limit) {
            continue;
        }
        at.out = writeByteText(value, (kind & kEndsField) != 0, at.out);
    }
    return taken;
}

// The same for bytes of one frame whose positions all lie in the table and whose texts all fit
// before the limit: nothing saturates or is cut, so only the steps that remain are taken, from
// one entry of each table.
template <bool stopAtStart>
std::size_t collectFrameBytes(std::span<const std::uint8_t> bytes, Collecting& at) {
    const std::uint8_t* const kinds =
        kPositionKinds.data() + static_cast<std::size_t>(at.position) + 1;
    char* out = at.out;
    std::uint8_t broken = 0;
    std::size_t taken = 0;
    for (; taken < bytes.size(); ++taken) {
        const std::uint8_t value = bytes[taken];
        if constexpr (stopAtStart) {
            if (isStartByte(value)) {
                break;
            }
        }
        const std::uint8_t kind = kinds[taken];
        const ByteText& text = kByteTexts[value];
        broken |= text.kind & kind;
        std::memcpy(out, text.chars.data(), text.chars.size());
        out += static_cast<std::size_t>(text.length) + (kind & kEndsField);
    }
    at.position += static_cast<std::int32_t>(taken);
    at.damaged = at.damaged || broken != 0;
    at.out = out;
    return taken;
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
        // The start byte itself is the new frame's first byte, a field of its own: its text and
        // the field's "." replace the old text, and nothing of the new frame is damaged yet.
        s_.frameByteCount = 1;
        damaged_ = false;
        const ByteText& text = kByteTexts[static_cast<std::size_t>(value)];
        c_.临时转换框.setText(std::string_view(text.chars.data(), text.length + 1));
        return;
    }
    append<Start::Ordinary>(std::span<const int>(&value, 1));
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
    return append<Start::EndsRun>(bytes);
}

template <FrameAssembler::Start start, typename Value>
std::size_t FrameAssembler::append(std::span<const Value> values) {
    if (awaitingStart_) {
        return static_cast<std::size_t>(std::find_if(values.begin(), values.end(),
                                                     [](int value) { return isStartByte(value); }) -
                                        values.begin());
    }
    EditBox& assembly = c_.临时转换框;
    const std::size_t had = assembly.text().size();
    // Room for the last piece past the bound: a value's text and its ".". Without start bytes the
    // text would grow for ever; no field the decoder reads lies this far.
    std::array<char, kMaxAssemblyBytes + 16> texts;
    const std::size_t room = had < kMaxAssemblyBytes ? kMaxAssemblyBytes - had : 0;
    // A text emptied by a disconnect: nothing of it seen yet.
    Collecting at{s_.frameByteCount, damaged_ && (had != 0 || values.empty()), texts.data()};
    const char* const limit = texts.data() + room;
    // A frame's bytes (positions within the table, the text far from its bound) take the steps
    // without the checks of an endless stream; whatever follows them, the steps with them.
    constexpr bool stopAtStart = start == Start::EndsRun;
    std::size_t taken = 0;
    bool stopped = false;  // at a start byte
    if constexpr (std::is_same_v<Value, std::uint8_t>) {
        if (at.position >= 0 && static_cast<std::size_t>(at.position) < kPositions) {
            const std::size_t plain =
                std::min({values.size(), kPositions - 1 - static_cast<std::size_t>(at.position),
                          room / kLongestPiece});
            taken = collectFrameBytes<stopAtStart>(values.first(plain), at);
            stopped = taken < plain;
        }
    }
    if (!stopped) {
        taken += collect<stopAtStart>(values.subspan(taken), at, limit);
    }
    s_.frameByteCount = at.position;
    damaged_ = at.damaged;
    char* const out = at.out;
    const std::string_view written(texts.data(), static_cast<std::size_t>(out - texts.data()));
    if (!written.empty()) {
        assembly.appendText(written);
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
