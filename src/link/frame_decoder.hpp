#pragma once
// Turns one assembled frame (dotted decimal text) into the voltage, current and temperature
// readouts, recomputes power and resistance from the readouts, and stamps the update time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "state/clock.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;
class EditBox;

// Where the fields of the assembly text end, as the frame assembler wrote them, so that the
// decoder need not look for the "."s. They hold only while the box's text is the one the assembler
// built from a frame's first position on: the box's write count at the assembler's last write
// tells; any other write (a disconnect emptying the box, a user's edit, a test's text), a text cut
// at its bound or a count moved from outside leaves them unused.
struct FieldMarks {
    // The fields the decoder reads.
    static constexpr std::size_t kKept = 9;
    // Positions of a frame whose ends are kept (1-based, start byte first).
    static constexpr std::size_t kPositions = 32;

    bool usable = false;
    std::uint64_t writes = 0;   // the box's write count the marks belong to
    std::int32_t position = 0;  // the last position written
    // Where the text of each position ends in the box's text: at its "." where one follows.
    std::array<std::uint16_t, kPositions> ends{};

    bool describe(const EditBox& box) const;
    // What splitTextInto(text, ".", first) gives, with the same views, for the text the marks
    // describe (`first` holds at most kKept views).
    std::size_t fieldsOf(std::string_view text, std::span<std::string_view> first) const;
};

class FrameDecoder {
  public:
    FrameDecoder(Controls& controls, const Clock& clock);
    void decodeFrame();
    // Runs after each frame that carried readings, once the readouts show them.
    std::function<void()> onDecoded;

    // Runs with each frame whose update time is stamped: the meter is speaking.
    std::function<void()> onFrameDecoded;
    // The clock's time at the last stamped frame, as the stamp took it.
    const LocalTime& frameTime() const { return frameTime_; }

    // Kept by the frame assembler as it writes the assembly text.
    FieldMarks& fieldMarks() { return marks_; }

  private:
    Controls& c_;
    const Clock& clock_;
    FieldMarks marks_;
    LocalTime frameTime_;
    // The update stamp's last text and the seconds past the hour it says.
    int stampSeconds_ = -1;
    Text stampText_;
};

}  // namespace quvo
