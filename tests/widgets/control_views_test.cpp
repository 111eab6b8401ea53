// The views: each shows its control's state and hands the user's actions back to it.

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace quvo {
namespace {

// Every view in these tests is created with window as its parent, which deletes it when the
// fixture goes. The controls are locals of the test bodies and are destroyed before that, so each
// view outlives its control for a moment.
class ControlViews : public ::testing::Test {
  protected:
    QWidget window;
};

// A screen refresh: the views take their texts at most this often.
constexpr int kRefreshMs = 16;

TEST_F(ControlViews, EditBoxShowsGbkTextWithinARefreshAndRaisesNothingMore) {
    EditBox box("box", "");
    auto* view = new EditBoxView(&window, box, {0, 0, 50, 20}, EditBoxLook{});
    int raised = 0;
    box.onTextChanged = [&] { ++raised; };
    // A1 E6 is the GBK pair for ℃, which the view has to decode to one character. No event loop
    // runs before the next check, so the view's update is still pending there.
    box.setText("\xA1\xE6");
    box.appendText("5");
    EXPECT_EQ(view->text(), QString());  // not yet: at the next refresh
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view->text() == QStringLiteral("℃5"); }, 10 * kRefreshMs));
    // One raise for setText and one for appendText. The widget's own late change must not pass for
    // a user edit, which would make it 3.
    EXPECT_EQ(raised, 2);
}

TEST_F(ControlViews, AStreamOfWritesReachesTheWidgetAtMostOncePerRefresh) {
    EditBox box("box", "");
    auto* view = new EditBoxView(&window, box, {0, 0, 80, 20}, EditBoxLook{});
    int handOvers = 0;
    QObject::connect(view, &QLineEdit::textChanged, [&] { ++handOvers; });
    QElapsedTimer clock;
    clock.start();
    int writes = 0;
    while (clock.elapsed() < 10 * kRefreshMs) {
        box.setText(intToText(++writes));
        QApplication::processEvents();
    }
    // Read once after the loop, because the last pass may overrun the 160 ms and the bound has to
    // count the time really spent. For 160 ms it allows 2 + 10 = 12 hand-overs, well below the 20
    // writes asked for.
    const qint64 elapsed = clock.elapsed();
    EXPECT_GT(writes, 20);
    // One hand-over when the stream starts, then one per refresh at most.
    EXPECT_LE(handOvers, 2 + elapsed / kRefreshMs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->text() == QString::number(writes); },
                                10 * kRefreshMs));  // the last write shows
}

TEST_F(ControlViews, AReadoutDrawsATextTooWideForItSmallerAndTheNextShortOneAtTheDesignSize) {
    EditBoxLook look;
    look.border = false;
    look.align = Align::Right;
    look.font = FontSpec{{QStringLiteral("DejaVu Sans")}, 48, QFont::Black};
    EditBox box("readout", "0");
    auto* view = new EditBoxView(&window, box, {0, 0, 120, 60}, look);
    EXPECT_EQ(view->font().pixelSize(), 48);
    for (const char* wide : {"-31421848.0000", "-OVLD-", "99999"}) {
        box.setText(wide);
        view->flush();
        EXPECT_LT(view->font().pixelSize(), 48) << wide;
        EXPECT_TRUE(view->showsWhole(view->text(), view->font())) << wide;
        // One pixel more must no longer fit. Together with the check above, this pins the size as
        // the largest that does, not merely a small enough one.
        QFont oneLarger = view->font();
        oneLarger.setPixelSize(view->font().pixelSize() + 1);
        EXPECT_FALSE(view->showsWhole(view->text(), oneLarger)) << wide << ": not the largest";
    }
    // The fit has to start again from the design size: one that began at the last shrunken size
    // would leave this short text small.
    box.setText("1.5");
    view->flush();
    EXPECT_EQ(view->font().pixelSize(), 48);
}

TEST_F(ControlViews, AReadoutGivesWayToANeighbourItOverlaps) {
    EditBoxLook look;
    look.border = false;
    look.align = Align::Center;
    look.buttonFaceBackground = true;
    look.font = FontSpec{{QStringLiteral("DejaVu Sans")}, 48, QFont::Black};
    EditBox box("seconds", "59");
    auto* view = new EditBoxView(&window, box, {567, 261, 72, 48}, look);
    view->giveWayTo({627, 272, 69, 53});  // the "Sec" label over its right end
    view->giveWayTo({485, 270, 90, 53});  // the "Min" label under its left end
    // All rectangles are in the window's coordinates and the field spans x 567 to 639. The right
    // label starts at 627 and takes 639 - 627 = 12 pixels; the left one ends at 485 + 90 = 575 and
    // takes 575 - 567 = 8.
    EXPECT_EQ(view->textMargins(), QMargins(8, 0, 12, 0));
    // The mask is in the view's own coordinates: x 65 is 632 in the window, past 627; x 3 is 570,
    // short of 575; x 36 is 603, between the two labels.
    EXPECT_FALSE(view->mask().contains(QPoint(65, 20)));  // under the label: not painted
    EXPECT_FALSE(view->mask().contains(QPoint(3, 20)));
    EXPECT_TRUE(view->mask().contains(QPoint(36, 20)));
    EXPECT_TRUE(view->showsWhole(view->text(), view->font()));
}

TEST_F(ControlViews, EditBoxUserEditRaisesOnceAndIsReadBackAsGbk) {
    EditBox box("box", "");
    auto* view = new EditBoxView(&window, box, {0, 0, 50, 20}, EditBoxLook{});
    int raised = 0;
    box.onTextChanged = [&] { ++raised; };
    view->setFocus();
    // The character travels as the event's text, with no key code of its own. sendEvent delivers
    // it before returning, so the checks can follow at once.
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
    // 1920 is a prefix of the item 19200, so a field that completes inline would turn it into that
    // item.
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

TEST_F(ControlViews, EveryComboBoxOpensItsListBelowItsFieldAndALongOneScrolls) {
    std::vector<Text> ports;
    for (int i = 1; i <= 20; ++i) {
        ports.push_back(intToText(i));
    }
    ComboBox port("port", ports, 0, false);
    ComboBox parity("parity", {"None", "Odd", "Even", "Mark", "Space"}, 2, false);
    ComboBox baud("baud", {"2400", "4800", "9600"}, 0, true);
    window.setGeometry(100, 100, 300, 300);
    window.show();
    for (auto [combo, place] :
         {std::pair{&port, QRect(8, 30, 40, 20)}, std::pair{&parity, QRect(51, 9, 64, 20)},
          std::pair{&baud, QRect(51, 30, 64, 20)}}) {
        auto* view = new ComboBoxView(&window, *combo, place);
        view->show();
        view->showPopup();
        // The list sits in a popup window of its own, so its position is in screen coordinates and
        // the field's corner is mapped to them for comparison.
        const QWidget* list = view->view()->window();
        const QPoint fieldTop = view->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(list->y(), fieldTop.y() + place.height()) << combo->name();
        // QRect's bottom() is the last row inside, hence the + 1. The constant spans field and
        // list together: with a 20 pixel field the list gets kHeightWithList - 20, for 3 items as
        // for 20.
        EXPECT_EQ(list->geometry().bottom() + 1 - fieldTop.y(), ComboBoxView::kHeightWithList)
            << combo->name();
        view->hidePopup();
    }
    auto* portView = viewOf<ComboBoxView>(&window, port);
    portView->showPopup();
    EXPECT_GT(portView->view()->verticalScrollBar()->maximum(), 0);  // 20 items do not all show
    portView->hidePopup();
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
    // From here the view has no control behind it: the click must not reach the destroyed button,
    // and the last caption stays.
    box.reset();
    view->click();  // reaches nothing
    EXPECT_EQ(view->text(), QStringLiteral("Stop"));
}

// The fitted size is the largest that fits whatever the first guess, and a near guess settles it
// in at most two sizes beside the design's: each size asked loads a face.
TEST(FittedPixelSize, TheLargestSizeThatFitsFromAnyGuessAndANearOneAsksFewSizes) {
    constexpr int kDesign = 48;
    for (int largest = 0; largest <= kDesign; ++largest) {
        // The guesses also leave the usable range: -1 when largest is 0, and 99 above the design
        // size. A bad guess may cost more sizes but must not change the result, which is 1 even
        // when nothing fits.
        for (int guess : {0, 1, 2, largest - 1, largest, largest + 1, kDesign - 1, kDesign, 99}) {
            std::vector<int> asked;
            const int size = fittedPixelSize(
                QFont(), kDesign,
                [&](const QFont& f) {
                    asked.push_back(f.pixelSize());
                    return f.pixelSize() <= largest;
                },
                guess);
            EXPECT_EQ(size, std::max(largest, 1)) << "largest " << largest << ", guess " << guess;
            if (largest >= 1 && largest < kDesign && guess == largest) {
                // An exact guess needs three sizes at most: for largest 20 the design's 48 fails,
                // 20 fits and 21 fails, which settles it.
                EXPECT_LE(asked.size(), 3U) << "largest " << largest;
            }
        }
    }
}

TEST(FittedPixelSize, AGuessScalesTheDesignSizeByTheRoomAndStaysBelowIt) {
    // Design size times room over need, rounded down: 48 * 199 / 200 = 47.76 gives 47. 48 * 300 /
    // 200 = 72 is held to 47, and 48 * 1 / 1000 is raised to 1.
    EXPECT_EQ(scaledGuess(48, 100, 200), 24);
    EXPECT_EQ(scaledGuess(48, 199, 200), 47);
    EXPECT_EQ(scaledGuess(48, 300, 200), 47);  // the design size did not fit
    EXPECT_EQ(scaledGuess(48, 1, 1000), 1);
    EXPECT_EQ(scaledGuess(48, 100, 0), 0);  // nothing needed: no guess
    EXPECT_EQ(scaledGuess(48, 0, 100), 0);
}

TEST(ColourTest, RedIsInTheLowByte) {
    // Read as ordinary RGB this value would be blue, so the conversion has to swap the outer
    // bytes.
    EXPECT_EQ(toQColor(0x0000FF), QColor(255, 0, 0));
}

}  // namespace
}  // namespace quvo
