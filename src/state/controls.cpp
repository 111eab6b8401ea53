/*
 * Builds the meter program's controls with their starting texts, selections and timer periods, and
 * resets the live readouts together.
 */
#include "state/controls.hpp"

#include "text/gbk.hpp"

namespace quvo {

namespace {

// The texts run from "1" to "20", so index n holds port n + 1.
std::vector<Text> portItems() {
    std::vector<Text> items;
    for (int n = 1; n <= 20; ++n) {
        items.push_back(intToText(n));
    }
    return items;
}

}  // namespace

// Texts outside ASCII pass through gbkFromUtf8, as controls hold GBK bytes; ASCII is the same in
// both. Selections count from 0, so 2 picks "Even" and 0 picks "2400". A timer period of 0 means
// stopped.
Controls::Controls()
    : 标签3("标签3", "COM"),
      串口号("串口号", portItems(), 0, false),
      校验组合框("校验组合框", {"None", "Odd", "Even", "Mark", "Space"}, 2, false),
      波特率("波特率", {"2400", "4800", "9600", "14400", "19200", "38400", "115200"}, 0, true),
      按钮1("按钮1", "Connect"),
      外形框1("外形框1", kIndicatorIdle),
      按钮4("按钮4", "Disconnect"),
      标签20("标签20", "Every    Seconds   Aoto Save"),
      秒("秒", "1"),
      记录数据选择框("记录数据选择框"),
      按钮3("按钮3", "TXT<=>HEX"),
      按钮2("按钮2", "Timers"),
      电压显示框("电压显示框", "0"),
      标签5("标签5", "V"),
      电流显示框("电流显示框", "0"),
      标签7("标签7", "mA"),
      功率显示框("功率显示框", "0"),
      标签6("标签6", "mW"),
      电阻显示框("电阻显示框", "0"),
      // Volts over milliamperes is kilo-ohms, though the design's label reads "mΩ".
      标签9("标签9", gbkFromUtf8("kΩ")),
      瓦时显示框("瓦时显示框", "0"),
      标签11("标签11", "mWh"),
      安时显示框("安时显示框", "0"),
      标签13("标签13", "mAh"),
      标签16("标签16", "TEMP:"),
      温度显示框("温度显示框", "0"),
      标签19("标签19", gbkFromUtf8("℃")),
      小时("小时", "0"),
      标签15("标签15", "Hour"),
      分钟("分钟", "0"),
      标签17("标签17", "Min"),
      秒数("秒数", "0"),
      标签18("标签18", "Sec"),
      单选框1("单选框1", "Line 10V", true),
      标签22("标签22", "10mA"),
      单选框2("单选框2", "Line 100V", false),
      标签21("标签21", "10mA"),
      单选框3("单选框3", "Line 100V", false),
      标签23("标签23", "100mA"),
      曲线图控件1("曲线图控件1"),
      临时转换框("临时转换框", ""),
      串口数据更新时间("串口数据更新时间", ""),
      标签4("标签4", gbkFromUtf8("波特率：")),
      时钟1("时钟1", 0),
      时钟2("时钟2", 1000),
      时钟3("时钟3", 0) {}

// Each write raises that box's text-changed handler before the next box is written, even if it
// already shows "0", so a handler may still see old values in the later boxes. The mWh, mAh,
// temperature and time boxes keep their contents.
void Controls::zeroLiveReadouts() {
    电压显示框.setText("0");
    电流显示框.setText("0");
    功率显示框.setText("0");
    电阻显示框.setText("0");
}

}  // namespace quvo
