#pragma once
// Frames as the meter sends them: 21 bytes, one decimal digit per byte in the digit fields.
//
//   byte  1      start byte and voltage scale: 160 (0-9.9999 V), 161 (10-99.999 V),
//                162 (100-999.99 V)
//   bytes 2-3    not decoded (0)
//   byte  4      current range: 0 (x/10000 mA), 16 (x/1000 mA), 32 (x/100 mA)
//   bytes 5-9    voltage digits
//   bytes 10-14  current digits, magnitude only
//   byte  15     temperature code: 43 "+", 45 "-", 1 hundreds (100 + the digits)
//   bytes 16-18  temperature digits in tenths of a degree
//   byte  19     current sign: 45 negative, 43 otherwise
//   bytes 20-21  not decoded (0)
//
// There is no checksum or length; the start byte of the next frame ends a frame.

#include <array>
#include <cstdint>

namespace quvo::sim {

inline constexpr std::size_t kFrameBytes = 21;
using Frame = std::array<std::uint8_t, kFrameBytes>;

struct Reading {
    double volts = 0;      // 0 to 999.99; below 0 sent as 0, above as 999.99
    double milliamps = 0;  // sign sent apart; magnitude up to 999.99
    double celsius = 25;   // -99.9 to 199.9
};

// The finest scale and range that hold the values, rounded to the digits they carry.
Frame buildFrame(const Reading& reading);

}  // namespace quvo::sim
