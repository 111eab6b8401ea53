#pragma once
// The window toolkit the meter program is written against: edit box, label, button, check box,
// radio button, combo box, shape and timer, each a thin wrapper over a Qt widget with exactly the
// effects the program relies on.
//
// - An edit box keeps its text as GBK bytes. A write raises the box's text-changed handler exactly
//   once, synchronously, even when the text does not change; a user's edit raises it once too.
//   The Qt widget is brought up to date once per event-loop pass, not on every write, so a
//   stream of frames costs one repaint per pass instead of one per byte.
// - Checked-state writes raise no click, and radio buttons are not auto-exclusive.
// - A selected index above the last selects the last, below -1 is -1, -1 clears.
// - A timer period equal to the present one changes nothing; any other restarts the count.
//
// The wrappers own their widgets (deleted with the wrapper) and are neither copied nor moved.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/numeric_text.hpp"

class QLineEdit;
class QLabel;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QComboBox;
class QTimer;

namespace quvo {

using Colour = std::uint32_t;  // 0x00BBGGRR: red in the low byte

QColor toQColor(Colour colour);

enum class Align { Left, Center, Right };

// A font as the window design gives it: face names in order of preference, character height in
// pixels (0: the toolkit's default size), weight (QFont::Weight scale) and Chinese glyphs wanted.
struct FontSpec {
    QStringList families;
    int pixelHeight = 0;
    int weight = QFont::Normal;
    QFont toQFont() const;
};

struct EditBoxLook {
    bool border = true;
    bool readOnly = false;
    Align align = Align::Left;
    Colour textColour = 0x000000;
    bool buttonFaceBackground = false;  // otherwise white
    FontSpec font;
};

class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();
    QWidget* widget() const { return widget_; }

  protected:
    Control() = default;
    void adopt(QWidget* widget, const char* name, QRect place, bool visible);

  private:
    QPointer<QWidget> widget_;
};

class EditBox final : public Control {
  public:
    EditBox(QWidget* window, const char* name, QRect place, Text initial, const EditBoxLook& look,
            bool visible = true);

    const Text& text() const { return text_; }
    // Replaces the text, then runs onTextChanged once before returning.
    void setText(Text value);
    // Appends to the text, with the same event as setText; spares a copy of the whole text.
    void appendText(std::string_view tail);

    std::function<void()> onTextChanged;

    QLineEdit* lineEdit() const;
    // Brings the widget up to date now instead of on the next event-loop pass.
    void flushToWidget();

  private:
    void changed();
    void scheduleFlush();

    Text text_;
    bool dirty_ = false;
    bool flushPosted_ = false;
};

class Label final : public Control {
  public:
    Label(QWidget* window, const char* name, QRect place, const Text& text, const FontSpec& font,
          Colour textColour, bool visible = true);
    QLabel* label() const;
};

class Button final : public Control {
  public:
    Button(QWidget* window, const char* name, QRect place, const Text& caption,
           const FontSpec& font);
    void setCaption(const Text& caption);
    Text caption() const;
    std::function<void()> onClicked;
    QPushButton* button() const;
};

class CheckBox final : public Control {
  public:
    CheckBox(QWidget* window, const char* name, QRect place);
    int checked() const;         // 1 or 0
    void setChecked(int value);  // 1 checks, anything else unchecks; no click is raised
    std::function<void()> onClicked;
    QCheckBox* checkBox() const;
};

class RadioBox final : public Control {
  public:
    RadioBox(QWidget* window, const char* name, QRect place, const Text& caption,
             const FontSpec& font, Colour textColour, bool checked);
    int checked() const;
    void setChecked(int value);
    std::function<void()> onClicked;
    QRadioButton* radioButton() const;
};

class ComboBox final : public Control {
  public:
    ComboBox(QWidget* window, const char* name, QRect place, std::vector<Text> items, int selected,
             bool editable);
    // The field's text (editable) or the selected item's text, "" when nothing is selected.
    Text text() const;
    // Editable combo boxes only: replaces the field's text; raises nothing.
    void setText(const Text& value);
    int selectedIndex() const;
    void setSelectedIndex(int index);
    const std::vector<Text>& items() const { return items_; }
    QComboBox* comboBox() const;

  private:
    std::vector<Text> items_;
    bool editable_;
};

// A filled circle as high as its box and centred in it, no outline.
class ShapeBox final : public Control {
  public:
    ShapeBox(QWidget* window, const char* name, QRect place, Colour fill);
    Colour fillColour() const { return fill_; }
    void setFillColour(Colour fill);

  private:
    Colour fill_;
};

class Timer {
  public:
    Timer(QObject* owner, const char* name, int periodMs);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    int period() const { return period_; }
    // <= 0 stops; equal to the present period changes nothing; otherwise restarts the count.
    void setPeriod(int periodMs);
    bool isRunning() const;
    std::function<void()> onTick;
    QTimer* qtimer() const;

  private:
    QPointer<QTimer> timer_;
    int period_ = 0;
};

}  // namespace quvo
