// The named actions press a design control only when that changes something: a second
// startTimers() must not stop the clock again, as a second press of Timers would.

#include <gtest/gtest.h>

#include <functional>

#include "meter/control_actions.hpp"

namespace quvo {
namespace {

TEST(ControlActions, PressOnlyWhenTheStateWouldChange) {
    struct Case {
        const char* name;
        std::function<void(ControlActions&)> act;
        bool timing;
        bool recording;
        int timerPresses;
        int boxPresses;
    };
    // The two counts tell a state reached by one press from the same state reached by several.
    // "start and stop timers" ends with timing false, just as "stop timers that never ran" does,
    // but the first expects 2 presses and the second 0. The count of the control not under test
    // stays 0 in each row, so an action that pressed the wrong control would show up.
    const Case cases[] = {
        {"start timers", [](ControlActions& a) { a.startTimers(); }, true, false, 1, 0},
        {"start timers twice", [](ControlActions& a) { a.startTimers(), a.startTimers(); }, true,
         false, 1, 0},
        {"stop timers that never ran", [](ControlActions& a) { a.stopTimers(); }, false, false, 0,
         0},
        {"start and stop timers", [](ControlActions& a) { a.startTimers(), a.stopTimers(); }, false,
         false, 2, 0},
        {"start recording twice", [](ControlActions& a) { a.startRecording(), a.startRecording(); },
         false, true, 0, 1},
        {"stop recording that never ran", [](ControlActions& a) { a.stopRecording(); }, false,
         false, 0, 0},
        {"start and stop recording",
         [](ControlActions& a) { a.startRecording(), a.stopRecording(); }, false, false, 0, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Controls c;
        ProgramState s;
        int timerPresses = 0;
        int boxPresses = 0;
        // Flipping timingActive is what makes the repeated cases meaningful: after the first press
        // the state reads 1, so a second startTimers() has nothing to change. If the handler only
        // counted, the state would still read 0.
        c.按钮2.onClicked = [&] {
            ++timerPresses;
            s.timingActive = s.timingActive == 0 ? 1 : 0;
        };
        c.记录数据选择框.onClicked = [&] { ++boxPresses; };
        ControlActions actions(c, s);
        k.act(actions);
        EXPECT_EQ(s.timingActive != 0, k.timing);
        EXPECT_EQ(actions.recording(), k.recording);
        EXPECT_EQ(timerPresses, k.timerPresses);
        EXPECT_EQ(boxPresses, k.boxPresses);
    }
}

}  // namespace
}  // namespace quvo
