// The control kinds' contract: the effects of each operation that the handlers rely on, with no
// view attached.

#include <gtest/gtest.h>
#include <QTimer>

#include "state/control_kinds.hpp"

namespace quvo {
namespace {

TEST(ControlKinds, EditBoxWriteRaisesTextChangedExactlyOnceEvenForEqualText) {
    EditBox box("box", "1");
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
    box.appendText("5");
    EXPECT_EQ(raised, 3);
    EXPECT_EQ(seen, "25");
    box.edit("7");  // a user's edit
    EXPECT_EQ(raised, 4);
    EXPECT_EQ(seen, "7");
}

TEST(ControlKinds, ComboBoxSelectedIndexIsClamped) {
    std::vector<Text> items;
    for (int n = 1; n <= 20; ++n) {
        items.push_back(intToText(n));
    }
    ComboBox combo("combo", items, 0, false);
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
    combo.setText("7");  // a list-only field takes no text
    EXPECT_EQ(combo.text(), "");
}

TEST(ControlKinds, EditableComboBoxShowsAnyTextInItsField) {
    ComboBox combo("baud", {"2400", "9600"}, 0, true);
    EXPECT_EQ(combo.text(), "2400");
    combo.setText("fast");
    EXPECT_EQ(combo.text(), "fast");
    EXPECT_EQ(combo.selectedIndex(), 0);
    combo.setSelectedIndex(1);  // picking an item puts its text in the field
    EXPECT_EQ(combo.text(), "9600");
}

TEST(ControlKinds, CheckedWritesRaiseNoClickAndLeaveOtherRadioButtonsAlone) {
    RadioBox a("a", "a", true);
    RadioBox b("b", "b", false);
    CheckBox box("box");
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
    // A user's click toggles and raises it, once; the state is in place when it runs.
    int seen = -1;
    box.onClicked = [&] {
        ++clicks;
        seen = box.checked();
    };
    box.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, 1);
}

TEST(ControlKinds, TimerPeriodEqualToThePresentOneChangesNothing) {
    Timer timer("timer", 1000);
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

// A view hears of every change it must draw, and of its control going away.
TEST(ControlKinds, AnObserverHearsOfChangesAndOfTheControlGoing) {
    struct Counter final : ControlObserver {
        int changes = 0;
        bool gone = false;
        void controlChanged() override { ++changes; }
        void controlGone() override { gone = true; }
    } counter;
    {
        ShapeBox shape("shape", 0x606060);
        shape.setObserver(&counter);
        shape.setFillColour(0x0000FF);
        EXPECT_EQ(shape.fillColour(), 0x0000FFu);
        shape.setToolTip(QStringLiteral("why"));
        shape.setAlert(true);
        shape.setAlert(true);  // no change, nothing to draw
        EXPECT_EQ(counter.changes, 3);
        EXPECT_FALSE(counter.gone);
    }
    EXPECT_TRUE(counter.gone);
}

}  // namespace
}  // namespace quvo
