#pragma once
// Turns one assembled frame (dotted decimal text) into the voltage, current and temperature
// readouts, recomputes power and resistance from the readouts, and stamps the update time.

#include <functional>

#include "state/clock.hpp"
#include "text/numeric_text.hpp"

namespace quvo {

struct Controls;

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

  private:
    Controls& c_;
    const Clock& clock_;
    LocalTime frameTime_;
    // The update stamp's last text and the seconds past the hour it says.
    int stampSeconds_ = -1;
    Text stampText_;
};

}  // namespace quvo
