#pragma once
// Cuts the meter's byte stream into frames. Each byte's decimal text is appended to the hidden
// assembly box, with a "." after each byte that ends a field; the start byte of the next frame
// hands the collected text to the decoder and begins a new one. A frame with a byte other than 0
// to 9 in a digit field is not handed on: no meter sends it, so it is noise on the line.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quvo {

struct Controls;
struct ProgramState;
class FrameDecoder;

class FrameAssembler {
  public:
    // No field lies past position 21, so a stream without start bytes stops growing the text here.
    static constexpr std::size_t kMaxAssemblyBytes = 512;

    FrameAssembler(Controls& controls, ProgramState& state, FrameDecoder& decoder);

    // One received byte, 0..255.
    void onByteReceived(int value);
    // The same for the bytes of a read, from the front: a start byte first is taken alone (its
    // frame in progress goes to the decoder); otherwise the bytes up to the next start byte, with
    // their texts appended to the assembly box in one go (one text-changed event). Returns how
    // many it took; the texts, counts and readouts are those of onByteReceived byte by byte.
    std::size_t onBytesReceived(std::span<const std::uint8_t> bytes);

    // A meter that came back starts anywhere in a frame: the frame in progress is dropped, and
    // so is every byte up to the next start byte, so that no frame is made of two meters' bytes.
    void resynchronise();

  private:
    enum class Start {
        Ordinary,  // taken as they are
        EndsRun,   // a start byte ends them, and is not taken
    };
    // Values after the frame's start byte: counted, checked and their texts appended to the
    // assembly box in one go. Returns how many it took.
    template <Start start, typename Value>
    std::size_t append(std::span<const Value> values);

    Controls& c_;
    ProgramState& s_;
    FrameDecoder& decoder_;
    bool awaitingStart_ = false;
    bool damaged_ = false;  // a digit field of the text collected so far holds a non-digit
};

}  // namespace quvo
