// The byte path at full speed: meter frames, byte by byte, through the frame assembler and the
// decoder into the readout boxes of the real window, shown on the offscreen platform.
//
// A screen refresh is one pass of the event loop: that is where the boxes' widgets take their new
// texts and repaint. Two ways of placing it:
//   - Refresh16ms: a pass whenever 16 ms of wall time have gone by, as a 60 Hz screen would see a
//     stream that arrives as fast as the path can take it (the throughput figure);
//   - LineRateRefresh: a pass after every 9 frames, the frames that 16 ms of a 115,200-baud line
//     carry, so each pass has a repaint to do (the cost of keeping the screen current).
// NoRefresh leaves the event loop out and shows what the handlers alone cost.
//
// Counters: frames and bytes per second, and the event-loop passes made. scripts/bench states the
// byte rate as a multiple of the line's 11,520 bytes a second (10 bits a byte at 115,200 baud).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/main_window.hpp"
#include "frame_builder.hpp"
#include "state/clock.hpp"
#include "state/program_state.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace {

constexpr int kFramesPerLineRefresh = 9;  // 16 ms at 11,520 bytes/s is 184 bytes: 8.8 frames
constexpr auto kRefresh = std::chrono::milliseconds(16);

// Frames whose readouts all change from one to the next, across the voltage scales and current
// ranges, with both current signs and all three temperature codes.
std::vector<std::uint8_t> meterStream() {
    std::vector<std::uint8_t> bytes;
    constexpr int kFrames = 240;
    for (int i = 0; i < kFrames; ++i) {
        quvo::sim::Reading reading;
        reading.volts = 0.5 + 3.7 * i;                            // 0.5 .. 885 V: all three scales
        reading.milliamps = (i % 2 ? -1 : 1) * (0.01 + 4.1 * i);  // both signs, all ranges
        reading.celsius = -40.0 + 0.9 * i;                        // "-", "+" and hundreds codes
        const quvo::sim::Frame frame = quvo::sim::buildFrame(reading);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

enum class Refresh { None, Every16ms, LineRate };

// The window as the program shows it, in a folder of its own (its settings file lands there).
struct ShownWindow {
    QTemporaryDir folder;
    quvo::ProgramState state;
    quvo::SystemClock clock;
    quvo::MainWindow window{state, quvo::ProgramPaths{folder.path(), QStringLiteral("quvo-meter")},
                            clock};

    ShownWindow() {
        window.onWindowCreated();
        window.show();
        QApplication::processEvents();
    }

    // What the screen shows agrees with every readout box, within a screen refresh (the views
    // take their texts at most once per 16 ms); the hidden boxes' widgets, which show nothing,
    // take theirs when flushed.
    bool screenFollows() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!shows() && std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
        }
        if (!shows()) {
            return false;
        }
        window.flushViews();
        return shows(true);
    }

    bool shows(bool hiddenToo = false) {
        quvo::Controls& c = window.controls();
        for (quvo::EditBox* box : {&c.电压显示框, &c.电流显示框, &c.功率显示框, &c.电阻显示框,
                                   &c.温度显示框, &c.临时转换框, &c.串口数据更新时间}) {
            const auto* view = quvo::viewOf<QLineEdit>(&window, *box);
            if ((hiddenToo || !view->isHidden()) && view->text() != quvo::fromGbk(box->text())) {
                return false;
            }
        }
        return true;
    }
};

void runBytePath(benchmark::State& state, Refresh refresh) {
    ShownWindow shown;
    quvo::FrameAssembler& assembler = shown.window.assembler();
    const std::vector<std::uint8_t> stream = meterStream();
    const std::size_t frameBytes = quvo::sim::kFrameBytes;
    std::size_t at = 0;
    int framesSincePass = 0;
    std::int64_t passes = 0;
    auto lastPass = std::chrono::steady_clock::now();

    for (auto _ : state) {
        for (std::size_t i = 0; i < frameBytes; ++i) {
            assembler.onByteReceived(stream[at + i]);
        }
        at = (at + frameBytes) % stream.size();
        switch (refresh) {
            case Refresh::None:
                break;
            case Refresh::Every16ms:
                if (const auto now = std::chrono::steady_clock::now(); now - lastPass >= kRefresh) {
                    QApplication::processEvents();
                    lastPass = now;
                    ++passes;
                }
                break;
            case Refresh::LineRate:
                if (++framesSincePass == kFramesPerLineRefresh) {
                    QApplication::processEvents();
                    framesSincePass = 0;
                    ++passes;
                }
                break;
        }
    }

    if (refresh != Refresh::None && !shown.screenFollows()) {
        state.SkipWithError("the widgets do not show the readouts after an event-loop pass");
    }
    const auto frames = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frameBytes));
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["passes"] = static_cast<double>(passes);
}

void BM_BytePath_NoRefresh(benchmark::State& state) {
    runBytePath(state, Refresh::None);
}
void BM_BytePath_Refresh16ms(benchmark::State& state) {
    runBytePath(state, Refresh::Every16ms);
}
void BM_BytePath_LineRateRefresh(benchmark::State& state) {
    runBytePath(state, Refresh::LineRate);
}

// Long enough for the 16 ms refresh to come round many times.
BENCHMARK(BM_BytePath_NoRefresh)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BytePath_Refresh16ms)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_BytePath_LineRateRefresh)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kNanosecond);

}  // namespace
