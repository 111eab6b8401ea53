// Every control's text as this machine draws it, with the fonts it resolves: all of the widest text
// a control can hold shows inside its place, and no control's text runs into a neighbour's.
// Measured from the font metrics and from where the line edits put their cursors once painted.

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>

#include "support/test_support.hpp"
#include "text/gbk.hpp"
#include "widgets/control_views.hpp"

namespace quvo {
namespace {

using test::WindowFixture;

// The widest texts each edit box can be given: by the decoder from any frame (digit bytes above 9
// give numbers of eight and more digits), by the clock, by the overload rule.
struct BoxTexts {
    const char* name;
    std::vector<const char*> texts;
};

const char* const kLong = "-31421848.0000";
const BoxTexts kBoxTexts[] = {
    {"电压显示框", {"0", "-88.888", "-8.8888", "-3142184.86", kLong}},
    {"电流显示框", {"0", "-88.888", "-5560712.87", kLong}},
    {"功率显示框", {"-OVLD-", "99999", "-88.888", kLong}},
    {"电阻显示框", {"-OVLD-", "999.99", "8.8888", kLong}},
    {"瓦时显示框", {"-88888", "-8.8888", kLong}},
    {"安时显示框", {"-88888", "-8.8888", kLong}},
    {"温度显示框", {"+25.3", "-99.9", "199.9", "1-05.3", "+25525525.5"}},
    {"小时", {"0", "99", "9999", "99999"}},
    {"分钟", {"0", "59"}},
    {"秒数", {"0", "59"}},
};

// Where a drawn text lies, in the window's coordinates.
struct TextRun {
    QString control;
    QString text;
    QRect rect;
};

// The ink of `text` on a line whose top is `lineTop`, starting at `left`.
QRect inkOf(const QFontMetrics& metrics, const QString& text, int left, int lineTop) {
    return metrics.tightBoundingRect(text).translated(left, lineTop + metrics.ascent());
}

// The pieces of a label's text between runs of two or more blanks ("Every    Seconds" is two),
// where the design lays other controls over the blanks.
std::vector<TextRun> labelRuns(QLabel* label) {
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    const int lineTop = room.y() + (room.height() - metrics.height()) / 2;
    std::vector<TextRun> runs;
    const QString text = label->text();
    QRegularExpressionMatchIterator words =
        QRegularExpression(QStringLiteral("\\S+( \\S+)*")).globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch word = words.next();
        const int left = room.x() + metrics.horizontalAdvance(text.left(word.capturedStart()));
        const QRect ink = inkOf(metrics, word.captured(), left, lineTop);
        runs.push_back({label->objectName(), word.captured(), ink.translated(label->pos())});
    }
    return runs;
}

// A button's, a radio button's or a combo box's text: centred (button) or left-aligned in the
// rectangle the style gives its label.
TextRun controlRun(QWidget* widget, const QString& text, const QRect& room, bool centred) {
    const QFontMetrics metrics(widget->font());
    const int width = metrics.horizontalAdvance(text);
    const int left = centred ? room.x() + (room.width() - width) / 2 : room.x();
    const int lineTop = room.y() + (room.height() - metrics.height()) / 2;
    return {widget->objectName(), text,
            inkOf(metrics, text, left, lineTop).translated(widget->pos())};
}

// The text cursor's rectangle in a line edit as last painted.
QRect cursorAt(const QLineEdit* view) {
    return view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

class WindowText : public ::testing::Test {
  protected:
    WindowText() {
        f.window().show();
        f.window().flushViews();
    }

    QLineEdit* box(const char* name) {
        return f.window().findChild<QLineEdit*>(QString::fromUtf8(name));
    }

    // Shows `text` in the box, paints it, and gives where its text lies; fails when the box
    // scrolls it (cuts off its start or end) or its ink leaves the box's room.
    TextRun shownRun(const char* name, const char* text) {
        QLineEdit* view = box(name);
        EditBox* control = nullptr;
        for (EditBox* b : {&f.c().电压显示框, &f.c().电流显示框, &f.c().功率显示框,
                           &f.c().电阻显示框, &f.c().瓦时显示框, &f.c().安时显示框,
                           &f.c().温度显示框, &f.c().小时, &f.c().分钟, &f.c().秒数}) {
            if (QString::fromUtf8(b->name()) == view->objectName()) {
                control = b;
            }
        }
        control->setText(text);
        f.window().flushViews();
        view->grab();  // lays the line out and scrolls it as the screen would
        const QRect room = view->rect().marginsRemoved(view->textMargins());
        const int end = view->cursorPosition();
        const int right = cursorAt(view).center().x();
        view->setCursorPosition(0);
        const int left = cursorAt(view).center().x();
        const int lineTop = cursorAt(view).top();
        view->setCursorPosition(end);
        const QFontMetrics metrics(view->font());
        const QRect ink = inkOf(metrics, QString::fromUtf8(text), left, lineTop);
        EXPECT_GE(left, room.left()) << name << " \"" << text << "\" loses its start";
        EXPECT_LE(right, room.right() + 1) << name << " \"" << text << "\" loses its end";
        EXPECT_TRUE(room.contains(ink))
            << name << " \"" << text << "\" ink " << ink.top() << ".." << ink.bottom()
            << " outside " << room.top() << ".." << room.bottom();
        return {
            view->objectName(), QString::fromUtf8(text),
            QRect(QPoint(left, ink.top()), QPoint(right, ink.bottom())).translated(view->pos())};
    }

    WindowFixture f;
};

TEST_F(WindowText, EveryReadoutShowsTheWidestTextsWholeAtTheDesignSizeWhenTheyFit) {
    for (const BoxTexts& row : kBoxTexts) {
        for (const char* text : row.texts) {
            shownRun(row.name, text);
        }
    }
    // "0" fits every readout at the design's 48 pixels; only what does not fit is drawn smaller,
    // and a short text after a long one is drawn at the design size again.
    shownRun("电压显示框", kLong);
    EXPECT_LT(box("电压显示框")->font().pixelSize(), 48);
    shownRun("电压显示框", "0");
    EXPECT_EQ(box("电压显示框")->font().pixelSize(), 48);
    shownRun("分钟", "0");
    EXPECT_EQ(box("分钟")->font().pixelSize(), 48);
}

TEST_F(WindowText, LabelsAndCaptionsShowWholeInsideTheirPlaceAndTheWindow) {
    const QRect client = f.window().rect();
    for (QLabel* label : f.window().findChildren<QLabel*>()) {
        if (label->isHidden()) {
            continue;
        }
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
            << label->objectName().toStdString();
        for (const TextRun& run : labelRuns(label)) {
            EXPECT_TRUE(label->geometry().contains(run.rect) && client.contains(run.rect))
                << run.control.toStdString() << " \"" << run.text.toStdString() << "\"";
        }
    }
    for (QAbstractButton* button : f.window().findChildren<QAbstractButton*>()) {
        const QFontMetrics metrics(button->font());
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width())
            << button->objectName().toStdString();
    }
}

TEST_F(WindowText, NoControlsTextRunsIntoANeighboursText) {
    std::vector<TextRun> runs;
    for (QLabel* label : f.window().findChildren<QLabel*>()) {
        if (!label->isHidden()) {
            for (const TextRun& run : labelRuns(label)) {
                runs.push_back(run);
            }
        }
    }
    for (QRadioButton* radio : f.window().findChildren<QRadioButton*>()) {
        QStyleOptionButton option;
        option.initFrom(radio);
        const QRect room =
            radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
        runs.push_back(controlRun(radio, radio->text(), room, false));
    }
    for (QPushButton* button : f.window().findChildren<QPushButton*>()) {
        runs.push_back(controlRun(button, button->text(), button->rect(), true));
    }
    for (QComboBox* combo : f.window().findChildren<QComboBox*>()) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            runs.push_back(controlRun(combo, combo->itemText(i), field, false));
        }
    }
    // Each readout with its widest texts, one after another against everything else.
    for (const BoxTexts& row : kBoxTexts) {
        for (const char* text : row.texts) {
            const TextRun shown = shownRun(row.name, text);
            for (const TextRun& other : runs) {
                EXPECT_FALSE(shown.rect.intersects(other.rect))
                    << row.name << " \"" << text << "\" runs into " << other.control.toStdString()
                    << " \"" << other.text.toStdString() << "\"";
            }
        }
        runs.push_back(shownRun(row.name, row.texts.back()));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            if (runs[i].control != runs[j].control) {
                EXPECT_FALSE(runs[i].rect.intersects(runs[j].rect))
                    << runs[i].control.toStdString() << " \"" << runs[i].text.toStdString()
                    << "\" runs into " << runs[j].control.toStdString() << " \""
                    << runs[j].text.toStdString() << "\"";
            }
        }
    }
}

}  // namespace
}  // namespace quvo
