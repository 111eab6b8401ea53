#include "app/window_layout.hpp"

#include <algorithm>

#include "state/controls.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"
#include "widgets/line_chart_view.hpp"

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

}  // namespace

WindowViews buildWindowViews(QWidget* w, Controls& c) {
    std::vector<EditBoxView*> edits;
    std::vector<EditBoxView*> readouts;
    auto readoutView = [&](EditBox& box, QRect place, const EditBoxLook& look) {
        auto* view = new EditBoxView(w, box, place, look);
        edits.push_back(view);
        readouts.push_back(view);
        return view;
    };
    new LabelView(w, c.标签3, {8, 8, 40, 24}, FontSpec{kChinese, 19, QFont::Bold}, kBlack);
    new ComboBoxView(w, c.串口号, {8, 30, 40, 20});
    new ComboBoxView(w, c.校验组合框, {51, 9, 64, 20});
    new ComboBoxView(w, c.波特率, {51, 30, 64, 20});
    new ButtonView(w, c.按钮1, {121, 8, 80, 32}, kDefaultFont);
    new ShapeView(w, c.外形框1, {205, 17, 24, 16});
    new ButtonView(w, c.按钮4, {230, 8, 80, 32}, kDefaultFont);
    new LabelView(w, c.标签20, {315, 13, 173, 24}, kSixPixelLatin, kBlack);
    edits.push_back(new EditBoxView(w, c.秒, {346, 15, 22, 20}, intervalLook()));
    new CheckBoxView(w, c.记录数据选择框, {412, 13, 15, 24});
    new ButtonView(w, c.按钮3, {493, 10, 80, 32}, kDefaultFont);
    new ButtonView(w, c.按钮2, {586, 11, 80, 32}, FontSpec{kNSimSun, 14, QFont::Bold});
    readoutView(c.电压显示框, {19, 44, 259, 72}, editableReadout(48));
    new LabelView(w, c.标签5, {291, 58, 41, 48}, unit(29), kRed);
    readoutView(c.电流显示框, {360, 52, 259, 72}, readout(48));
    new LabelView(w, c.标签7, {623, 66, 56, 45}, unit(21), kRed);
    readoutView(c.功率显示框, {19, 121, 259, 63}, readout(48));
    new LabelView(w, c.标签6, {285, 134, 61, 45}, unit(29), kRed);
    readoutView(c.电阻显示框, {360, 124, 259, 63}, readout(48));
    new LabelView(w, c.标签9, {622, 138, 50, 45}, unit(21), kRed);
    readoutView(c.瓦时显示框, {19, 196, 259, 63}, readout(48));
    new LabelView(w, c.标签11, {286, 210, 61, 45}, unit(20), kRed);
    readoutView(c.安时显示框, {360, 196, 259, 63}, readout(48));
    new LabelView(w, c.标签13, {622, 210, 49, 45}, unit(20), kRed);
    new LabelView(w, c.标签16, {16, 269, 88, 53}, unit(21), kBlack);
    readoutView(c.温度显示框, {104, 260, 120, 72}, readout(35));
    new LabelView(w, c.标签19, {223, 270, 50, 53}, unit(35), kBlack);
    readoutView(c.小时, {269, 261, 72, 48}, readout(48, Align::Center));
    new LabelView(w, c.标签15, {343, 270, 72, 53}, unit(24), kBlack);
    readoutView(c.分钟, {415, 261, 72, 48}, readout(48, Align::Center));
    new LabelView(w, c.标签17, {485, 270, 90, 53}, unit(24), kBlack);
    readoutView(c.秒数, {567, 261, 72, 48}, readout(48, Align::Center));
    new LabelView(w, c.标签18, {627, 272, 69, 53}, unit(21), kBlack);
    new RadioBoxView(w, c.单选框1, {10, 324, 200, 33}, chinese(20), kRed);
    new LabelView(w, c.标签22, {138, 325, 70, 32}, chinese(20), kBlue);
    new RadioBoxView(w, c.单选框2, {223, 326, 216, 37}, chinese(21), kRed);
    new LabelView(w, c.标签21, {369, 329, 71, 32}, chinese(21), kBlue);
    new RadioBoxView(w, c.单选框3, {441, 328, 216, 37}, chinese(21), kRed);
    new LabelView(w, c.标签23, {582, 331, 82, 32}, chinese(21), kBlue);
    auto* chart = new LineChartView(w, c.曲线图控件1);
    chart->setGeometry(-5, 360, 680, 235);
    edits.push_back(new EditBoxView(w, c.临时转换框, {33, 107, 103, 21}, hiddenLook(), false));
    edits.push_back(new EditBoxView(w, c.串口数据更新时间, {88, 104, 32, 20}, hiddenLook(), false));
    new LabelView(w, c.标签4, {152, 102, 40, 24}, kDefaultFont, kBlack, false);

    // Where controls overlap, the interval box and the record box lie above the label, and each
    // range label lies above its radio button.
    for (const char* name : {"秒", "记录数据选择框", "标签22", "标签21", "标签23"}) {
        if (auto* view = w->findChild<QWidget*>(QString::fromUtf8(name))) {
            view->raise();
        }
    }

    // The design lets some readouts overlap their neighbours by a few pixels (the port and baud
    // boxes, the clock's labels, the range row), counting on the home platform's narrower faces.
    // A readout gives way to every neighbour it overlaps: it paints nothing over it, and keeps
    // its text out of that strip.
    for (EditBoxView* readout : readouts) {
        for (QWidget* other : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != readout && !other->isHidden() &&
                other->geometry().intersects(readout->geometry())) {
                readout->giveWayTo(other->geometry());
            }
        }
    }

    WindowViews views;
    views.edits = std::move(edits);
    views.rangeRowTop =
        std::min({viewOf(w, c.单选框1)->y(), viewOf(w, c.单选框2)->y(), viewOf(w, c.单选框3)->y(),
                  viewOf(w, c.标签22)->y(), viewOf(w, c.标签21)->y(), viewOf(w, c.标签23)->y()});
    views.chartBottom = chart->geometry().bottom() + 1;
    return views;
}

}  // namespace quvo
