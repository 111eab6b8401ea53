#pragma once
// Every control of the main window, under its design name and in its design state. The handlers
// of the program reach the window only through these; a window shows them through views, and a
// program without a window runs the same handlers on them.

#include "state/control_kinds.hpp"
#include "state/line_chart.hpp"

namespace quvo {

inline constexpr Colour kIndicatorIdle = 0x606060;          // not connected since start-up
inline constexpr Colour kIndicatorConnected = 0x00FF00;     // green
inline constexpr Colour kIndicatorFailed = 0x0000FF;        // red: the last attempt failed
inline constexpr Colour kIndicatorDisconnected = 0x808080;  // grey: disconnected by the user

struct Controls {
    // Every control in its design state; no handler is bound yet. 时钟2 counts from here on.
    Controls();
    Controls(const Controls&) = delete;
    Controls& operator=(const Controls&) = delete;

    // The program counts as connected exactly while the indicator is green.
    bool connected() const { return 外形框1.fillColour() == kIndicatorConnected; }

    // Top row: settings and commands.
    Label 标签3;
    ComboBox 串口号;
    ComboBox 校验组合框;
    ComboBox 波特率;
    Button 按钮1;
    ShapeBox 外形框1;
    Button 按钮4;
    Label 标签20;
    EditBox 秒;
    CheckBox 记录数据选择框;
    Button 按钮3;
    Button 按钮2;

    // Readouts and their units.
    EditBox 电压显示框;
    Label 标签5;
    EditBox 电流显示框;
    Label 标签7;
    EditBox 功率显示框;
    Label 标签6;
    EditBox 电阻显示框;
    Label 标签9;
    EditBox 瓦时显示框;
    Label 标签11;
    EditBox 安时显示框;
    Label 标签13;

    // Temperature and elapsed clock.
    Label 标签16;
    EditBox 温度显示框;
    Label 标签19;
    EditBox 小时;
    Label 标签15;
    EditBox 分钟;
    Label 标签17;
    EditBox 秒数;
    Label 标签18;

    // Range row and chart.
    RadioBox 单选框1;
    Label 标签22;
    RadioBox 单选框2;
    Label 标签21;
    RadioBox 单选框3;
    Label 标签23;
    LineChart 曲线图控件1;

    // Hidden work boxes and the label nothing uses.
    EditBox 临时转换框;
    EditBox 串口数据更新时间;
    Label 标签4;

    // Timers; 时钟2 counts from the moment it exists.
    Timer 时钟1;
    Timer 时钟2;
    Timer 时钟3;

    // The readouts that follow the meter (voltage, current, power, resistance) back to "0", in
    // that order: on Disconnect, when the port fails, and when no frame came for a while.
    void zeroLiveReadouts();
};

}  // namespace quvo
