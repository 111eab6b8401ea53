#pragma once
// Turns one assembled frame (dotted decimal text) into the voltage, current and temperature
// readouts, recomputes power and resistance from the readouts, and stamps the update time.

namespace quvo {

struct Controls;
class Clock;

class FrameDecoder {
  public:
    FrameDecoder(Controls& controls, const Clock& clock);
    void decodeFrame();

  private:
    Controls& c_;
    const Clock& clock_;
};

}  // namespace quvo
