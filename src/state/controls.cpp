#include "app/controls.hpp"

#include "app/gbk.hpp"

namespace quvo {

namespace {

// Faces the design names, each followed by what stands in for it on a machine without it.
const QStringList kArialBlack{QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"),
                              QStringLiteral("Liberation Sans")};
const QStringList kArialNarrow{
    QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow"),
    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")};
const QStringList kChinese{QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                           QStringLiteral("Noto Sans CJK SC")};
const QStringList kNSimSun{QStringLiteral("NSimSun"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                           QStringLiteral("WenQuanYi Micro Hei")};

constexpr Colour kBlack = 0x000000;
constexpr Colour kBlue = 0xFF0000;
constexpr Colour kRed = 0x0000FF;

const FontSpec kDefaultFont{};
// The interval box and the record box sit over the runs of blanks in "Every    Seconds   Aoto
// Save", which counts on Latin letters 6 pixels wide, as the home platform's dialog font has them.
const FontSpec kSixPixelLatin{
    {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")}, 10, QFont::Normal};

EditBoxLook readout(int height, Align align = Align::Right) {
    EditBoxLook look;
    look.border = false;
    look.readOnly = true;
    look.align = align;
    look.textColour = kBlue;
    look.buttonFaceBackground = true;
    look.font = FontSpec{kArialBlack, height, QFont::Black};
    return look;
}

EditBoxLook editableReadout(int height) {
    EditBoxLook look = readout(height);
    look.readOnly = false;
    return look;
}

EditBoxLook intervalLook() {
    EditBoxLook look;
    look.align = Align::Center;
    return look;
}

EditBoxLook hiddenLook() {
    return EditBoxLook{};
}

FontSpec unit(int height) {
    return FontSpec{kArialNarrow, height, QFont::Bold};
}
FontSpec chinese(int height) {
    return FontSpec{kChinese, height, QFont::Bold};
}

std::vector<Text> portItems() {
    std::vector<Text> items;
    for (int n = 1; n <= 20; ++n) {
        items.push_back(intToText(n));
    }
    return items;
}

}  // namespace

Controls::Controls(QWidget* w)
    : 标签3(w, "标签3", {8, 8, 40, 24}, "COM", FontSpec{kChinese, 19, QFont::Bold}, kBlack),
      串口号(w, "串口号", {8, 30, 40, 20}, portItems(), 0, false),
      校验组合框(w, "校验组合框", {51, 9, 64, 20}, {"None", "Odd", "Even", "Mark", "Space"}, 2,
                 false),
      波特率(w, "波特率", {51, 30, 64, 20},
             {"2400", "4800", "9600", "14400", "19200", "38400", "115200"}, 0, true),
      按钮1(w, "按钮1", {121, 8, 80, 32}, "Connect", kDefaultFont),
      外形框1(w, "外形框1", {205, 17, 24, 16}, kIndicatorIdle),
      按钮4(w, "按钮4", {230, 8, 80, 32}, "Disconnect", kDefaultFont),
      标签20(w, "标签20", {315, 13, 173, 24}, "Every    Seconds   Aoto Save", kSixPixelLatin,
             kBlack),
      秒(w, "秒", {346, 15, 22, 20}, "1", intervalLook()),
      记录数据选择框(w, "记录数据选择框", {412, 13, 15, 24}),
      按钮3(w, "按钮3", {493, 10, 80, 32}, "TXT<=>HEX", kDefaultFont),
      按钮2(w, "按钮2", {586, 11, 80, 32}, "Timers", FontSpec{kNSimSun, 14, QFont::Bold}),

      电压显示框(w, "电压显示框", {19, 44, 259, 72}, "0", editableReadout(48)),
      标签5(w, "标签5", {291, 58, 41, 48}, "V", unit(29), kRed),
      电流显示框(w, "电流显示框", {360, 52, 259, 72}, "0", readout(48)),
      标签7(w, "标签7", {623, 66, 56, 45}, "mA", unit(21), kRed),
      功率显示框(w, "功率显示框", {19, 121, 259, 63}, "0", readout(48)),
      标签6(w, "标签6", {285, 134, 61, 45}, "mW", unit(29), kRed),
      电阻显示框(w, "电阻显示框", {360, 124, 259, 63}, "0", readout(48)),
      // Volts over milliamperes is kilo-ohms, whatever older versions of this window said.
      标签9(w, "标签9", {622, 138, 50, 45}, gbkFromUtf8("kΩ"), unit(21), kRed),
      瓦时显示框(w, "瓦时显示框", {19, 196, 259, 63}, "0", readout(48)),
      标签11(w, "标签11", {286, 210, 61, 45}, "mWh", unit(20), kRed),
      安时显示框(w, "安时显示框", {360, 196, 259, 63}, "0", readout(48)),
      标签13(w, "标签13", {622, 210, 49, 45}, "mAh", unit(20), kRed),

      标签16(w, "标签16", {16, 269, 88, 53}, "TEMP:", unit(21), kBlack),
      温度显示框(w, "温度显示框", {104, 260, 120, 72}, "0", readout(35)),
      标签19(w, "标签19", {223, 270, 50, 53}, gbkFromUtf8("℃"), unit(35), kBlack),
      小时(w, "小时", {269, 261, 72, 48}, "0", readout(48, Align::Center)),
      标签15(w, "标签15", {343, 270, 72, 53}, "Hour", unit(24), kBlack),
      分钟(w, "分钟", {415, 261, 72, 48}, "0", readout(48, Align::Center)),
      标签17(w, "标签17", {485, 270, 90, 53}, "Min", unit(24), kBlack),
      秒数(w, "秒数", {567, 261, 72, 48}, "0", readout(48, Align::Center)),
      标签18(w, "标签18", {627, 272, 69, 53}, "Sec", unit(21), kBlack),

      单选框1(w, "单选框1", {10, 324, 200, 33}, "Line 10V", chinese(20), kRed, true),
      标签22(w, "标签22", {138, 325, 70, 32}, "10mA", chinese(20), kBlue),
      单选框2(w, "单选框2", {223, 326, 216, 37}, "Line 100V", chinese(21), kRed, false),
      标签21(w, "标签21", {369, 329, 71, 32}, "10mA", chinese(21), kBlue),
      单选框3(w, "单选框3", {441, 328, 216, 37}, "Line 100V", chinese(21), kRed, false),
      标签23(w, "标签23", {582, 331, 82, 32}, "100mA", chinese(21), kBlue),
      曲线图控件1(*new LineChart(w)),

      临时转换框(w, "临时转换框", {33, 107, 103, 21}, "", hiddenLook(), false),
      串口数据更新时间(w, "串口数据更新时间", {88, 104, 32, 20}, "", hiddenLook(), false),
      标签4(w, "标签4", {152, 102, 40, 24}, gbkFromUtf8("波特率："), kDefaultFont, kBlack, false),

      时钟1(w, "时钟1", 0),
      时钟2(w, "时钟2", 1000),
      时钟3(w, "时钟3", 0) {
    曲线图控件1.setObjectName(QStringLiteral("曲线图控件1"));
    曲线图控件1.setGeometry(-5, 360, 680, 235);

    // Where controls overlap, the interval box and the record box lie above the label, and each
    // range label lies above its radio button.
    秒.widget()->raise();
    记录数据选择框.widget()->raise();
    标签22.widget()->raise();
    标签21.widget()->raise();
    标签23.widget()->raise();
}

Controls::~Controls() {
    delete &曲线图控件1;
}

void Controls::zeroLiveReadouts() {
    电压显示框.setText("0");
    电流显示框.setText("0");
    功率显示框.setText("0");
    电阻显示框.setText("0");
}

void Controls::flushToWidgets() {
    for (EditBox* box :
         {&秒, &电压显示框, &电流显示框, &功率显示框, &电阻显示框, &瓦时显示框, &安时显示框,
          &温度显示框, &小时, &分钟, &秒数, &临时转换框, &串口数据更新时间}) {
        box->flushToWidget();
    }
}

}  // namespace quvo
