// The views: each shows its control's state and hands the user's actions back to it.

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace quvo {
namespace {

class ControlViews : public ::testing::Test {
  protected:
    QWidget window;
};

TEST_F(ControlViews, EditBoxShowsGbkTextAfterOnePassAndRaisesNothingMore) {
    EditBox box("box", "");
    auto* view = new EditBoxView(&window, box, {0, 0, 50, 20}, EditBoxLook{});
    int raised = 0;
    box.onTextChanged = [&] { ++raised; };
    box.setText("\xA1\xE6");
    box.appendText("5");
    EXPECT_EQ(view->text(), QString());  // not yet: once per event-loop pass
    QApplication::processEvents();
    EXPECT_EQ(view->text(), QStringLiteral("℃5"));
    EXPECT_EQ(raised, 2);
}

TEST_F(ControlViews, EditBoxUserEditRaisesOnceAndIsReadBackAsGbk) {
    EditBox box("box", "");
    auto* view = new EditBoxView(&window, box, {0, 0, 50, 20}, EditBoxLook{});
    int raised = 0;
    box.onTextChanged = [&] { ++raised; };
    view->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("℃"));
    QApplication::sendEvent(view, &key);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(box.text(), "\xA1\xE6");
}

TEST_F(ControlViews, EditableComboBoxKeepsWhatTheUserTypesAsTyped) {
    ComboBox combo("baud", {"2400", "14400", "19200"}, 0, true);
    auto* view = new ComboBoxView(&window, combo, {0, 0, 64, 20});
    window.show();
    QApplication::setActiveWindow(&window);
    view->setFocus();
    view->lineEdit()->selectAll();
    QTest::keyClicks(view->lineEdit(), QStringLiteral("1920"));
    EXPECT_EQ(combo.text(), "1920");  // not completed to an item
    QTest::keyClick(view->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(combo.text(), "1920");
    combo.setText("9600");  // a program's write shows in the field
    EXPECT_EQ(view->currentText(), QStringLiteral("9600"));
}

TEST_F(ControlViews, ListComboBoxFollowsAndReportsTheSelection) {
    ComboBox combo("parity", {"None", "Odd", "Even"}, 2, false);
    auto* view = new ComboBoxView(&window, combo, {0, 0, 64, 20});
    EXPECT_EQ(view->currentIndex(), 2);
    combo.setSelectedIndex(0);
    EXPECT_EQ(view->currentIndex(), 0);
    view->setCurrentIndex(1);  // as a pick from the list does
    EXPECT_EQ(combo.selectedIndex(), 1);
    EXPECT_EQ(combo.text(), "Odd");
}

TEST_F(ControlViews, AUserClickTogglesTheControlAndRaisesOnce) {
    CheckBox box("box");
    RadioBox radio("radio", "r", false);
    auto* boxView = new CheckBoxView(&window, box, {0, 60, 20, 20});
    auto* radioView = new RadioBoxView(&window, radio, {0, 0, 50, 20}, FontSpec{}, 0);
    int clicks = 0;
    box.onClicked = radio.onClicked = [&] { ++clicks; };
    boxView->click();
    radioView->click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(box.checked(), 1);
    EXPECT_EQ(radio.checked(), 1);
    box.setChecked(0);  // a write shows and raises nothing
    EXPECT_FALSE(boxView->isChecked());
    EXPECT_EQ(clicks, 2);
}

TEST_F(ControlViews, TheRedCueAndTheTipShowAndGoBack) {
    Label label("label", "Every");
    auto* view = new LabelView(&window, label, {0, 0, 80, 20}, FontSpec{}, 0);
    const QColor ground = view->palette().color(QPalette::Window);
    label.setToolTip(QStringLiteral("why"));
    label.setAlert(true);
    EXPECT_EQ(view->toolTip(), QStringLiteral("why"));
    EXPECT_EQ(view->palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(view->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    label.setAlert(false);
    label.setToolTip({});
    EXPECT_EQ(view->palette().color(QPalette::Window), ground);
    EXPECT_TRUE(view->toolTip().isEmpty());
}

TEST_F(ControlViews, AViewOutlivingItsControlStaysInert) {
    auto box = std::make_unique<Button>("button", "Connect");
    auto* view = new ButtonView(&window, *box, {0, 0, 80, 30}, FontSpec{});
    box->setCaption("Stop");
    EXPECT_EQ(view->text(), QStringLiteral("Stop"));
    box.reset();
    view->click();  // reaches nothing
    EXPECT_EQ(view->text(), QStringLiteral("Stop"));
}

TEST(ColourTest, RedIsInTheLowByte) {
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
}

}  // namespace
}  // namespace quvo
