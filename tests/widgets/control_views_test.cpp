// The toolkit's contract: the effects of each operation that the handlers rely on.

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/gbk.hpp"
#include "app/toolkit.hpp"

namespace quvo {
namespace {

class ToolkitTest : public ::testing::Test {
  protected:
    QWidget window;
};

TEST_F(ToolkitTest, EditBoxWriteRaisesTextChangedExactlyOnceEvenForEqualText) {
    EditBox box(&window, "box", {0, 0, 50, 20}, "1", EditBoxLook{});
    int raised = 0;
    Text seen;
    box.onTextChanged = [&] {
        ++raised;
        seen = box.text();  // the new text is in place when the handler runs
    };
    box.setText("1");
    EXPECT_EQ(raised, 1);
    box.setText("2");
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(seen, "2");
    // Bringing the widget up to date raises nothing more.
    QApplication::processEvents();
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("2"));
    EXPECT_EQ(raised, 2);
}

TEST_F(ToolkitTest, EditBoxUserEditRaisesOnceAndIsReadBackAsGbk) {
    EditBox box(&window, "box", {0, 0, 50, 20}, "", EditBoxLook{});
    int raised = 0;
    box.onTextChanged = [&] { ++raised; };
    box.lineEdit()->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("℃"));
    QApplication::sendEvent(box.lineEdit(), &key);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(box.text(), "\xA1\xE6");
}

TEST_F(ToolkitTest, EditBoxShowsGbkTextOnTheScreenAfterOnePass) {
    EditBox box(&window, "box", {0, 0, 50, 20}, "", EditBoxLook{});
    box.setText("\xA1\xE6");
    box.appendText("5");
    QApplication::processEvents();
    EXPECT_EQ(box.lineEdit()->text(), QStringLiteral("℃5"));
}

TEST_F(ToolkitTest, ComboBoxSelectedIndexIsClamped) {
    std::vector<Text> items;
    for (int n = 1; n <= 20; ++n) {
        items.push_back(intToText(n));
    }
    ComboBox combo(&window, "combo", {0, 0, 40, 20}, items, 0, false);
    struct Case {
        int write;
        int index;
        Text text;
    } const cases[] = {{25, 19, "20"}, {4, 4, "5"}, {-3, -1, ""}, {19, 19, "20"}, {-1, -1, ""}};
    for (const Case& c : cases) {
        combo.setSelectedIndex(c.write);
        EXPECT_EQ(combo.selectedIndex(), c.index) << c.write;
        EXPECT_EQ(combo.text(), c.text) << c.write;
    }
}

TEST_F(ToolkitTest, EditableComboBoxShowsAnyTextInItsField) {
    ComboBox combo(&window, "baud", {0, 0, 64, 20}, {"2400", "9600"}, 0, true);
    EXPECT_EQ(combo.text(), "2400");
    combo.setText("fast");
    EXPECT_EQ(combo.text(), "fast");
    EXPECT_EQ(combo.selectedIndex(), 0);
}

TEST_F(ToolkitTest, EditableComboBoxKeepsWhatTheUserTypesAsTyped) {
    ComboBox combo(&window, "baud", {0, 0, 64, 20}, {"2400", "14400", "19200"}, 0, true);
    window.show();
    QApplication::setActiveWindow(&window);
    combo.comboBox()->setFocus();
    combo.comboBox()->lineEdit()->selectAll();
    QTest::keyClicks(combo.comboBox()->lineEdit(), QStringLiteral("1920"));
    EXPECT_EQ(combo.text(), "1920");  // not completed to an item
    QTest::keyClick(combo.comboBox()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.text(), "1920");
}

TEST_F(ToolkitTest, CheckedWritesRaiseNoClickAndLeaveOtherRadioButtonsAlone) {
    RadioBox a(&window, "a", {0, 0, 50, 20}, "a", FontSpec{}, 0, true);
    RadioBox b(&window, "b", {0, 30, 50, 20}, "b", FontSpec{}, 0, false);
    CheckBox box(&window, "box", {0, 60, 20, 20});
    int clicks = 0;
    a.onClicked = b.onClicked = box.onClicked = [&] { ++clicks; };
    b.setChecked(1);
    box.setChecked(1);
    EXPECT_EQ(a.checked(), 1);
    EXPECT_EQ(b.checked(), 1);
    EXPECT_EQ(box.checked(), 1);
    box.setChecked(7);  // anything but 1 unchecks
    EXPECT_EQ(box.checked(), 0);
    EXPECT_EQ(clicks, 0);
    // A user's click does raise it, once.
    box.checkBox()->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box.checked(), 1);
}

TEST_F(ToolkitTest, TimerPeriodEqualToThePresentOneChangesNothing) {
    Timer timer(&window, "timer", 1000);
    ASSERT_TRUE(timer.isRunning());
    const int id = timer.qtimer()->timerId();
    timer.setPeriod(1000);
    EXPECT_EQ(timer.qtimer()->timerId(), id);  // not restarted
    timer.setPeriod(999);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_EQ(timer.qtimer()->interval(), 999);
    timer.setPeriod(-5);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.period(), 0);
    timer.setPeriod(0);
    EXPECT_FALSE(timer.isRunning());
}

TEST_F(ToolkitTest, ShapeKeepsTheColourWritten) {
    ShapeBox shape(&window, "shape", {0, 0, 24, 16}, 0x606060);
    EXPECT_EQ(shape.fillColour(), 0x606060u);
    shape.setFillColour(0x0000FF);
    EXPECT_EQ(shape.fillColour(), 0x0000FFu);
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));  // red in the low byte
}

}  // namespace
}  // namespace quvo
