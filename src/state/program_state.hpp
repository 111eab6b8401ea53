#pragma once
// The program-wide variables: everything the program keeps apart from the texts of its boxes.
// Created before the main window and released after it is gone.

#include <array>
#include <cstdint>
#include <vector>

#include "text/numeric_text.hpp"

namespace quvo {

struct ProgramState {
    std::int32_t timingActive = 0;  // 1 while the elapsed clock runs
    // Energy (mW*s) and charge (mA*s) sums. Held in double precision: in single precision a
    // long run at low load stops accumulating once the sum passes 2^24.
    double energySum = 0;
    double chargeSum = 0;
    std::int32_t frameByteCount = 0;  // 1-based position of the last byte of the frame in progress

    // Chart tables: one entry per curve (voltage, current). setUpCurves renews the first three.
    std::vector<std::uint32_t> curveColors;  // 0x00BBGGRR
    std::vector<Text> curveNames;
    std::vector<float> curveSamples;            // latest samples, single precision
    std::array<double, 2> shiftPair{0.0, 0.0};  // carry used while scrolling a curve
};

}  // namespace quvo
