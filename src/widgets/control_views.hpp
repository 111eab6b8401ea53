#pragma once
// Qt Widgets views of the control kinds: each draws its control's state and hands the user's
// actions back to it. The GBK edge: texts become QStrings here and nowhere below.
//
// - An edit box view is brought up to date once per event-loop pass, not on every write, so a
//   stream of frames costs one repaint per pass instead of one per byte.
// - Every other view follows its control at once.
// - A user's edit, click or pick reaches the control through the same calls a program uses.
//
// Views are children of the window that shows them and are deleted with it (or before their
// controls); a control that goes first leaves its view inert.

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QWidget>

#include "state/control_kinds.hpp"

namespace quvo {

QColor toQColor(Colour colour);

enum class Align { Left, Center, Right };

// A font as the window design gives it: face names in order of preference, character height in
// pixels (0: the toolkit's default size), weight (QFont::Weight scale).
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

// The red cue and the tool tip, shared by every view: the look the widget had before the cue is
// kept and given back when the cue goes.
class CueLook {
  public:
    void apply(QWidget* widget, const Control& control);

  private:
    bool shown_ = false;
    QPalette saved_;
    bool savedOwn_ = false;
    bool savedAutoFill_ = false;
};

class EditBoxView final : public QLineEdit, ControlObserver {
  public:
    EditBoxView(QWidget* window, EditBox& box, QRect place, const EditBoxLook& look,
                bool visible = true);
    ~EditBoxView() override;
    // Brings the widget up to date now instead of on the next event-loop pass.
    void flush();

  private:
    void controlChanged() override;
    void controlGone() override { box_ = nullptr; }
    bool event(QEvent* event) override;

    EditBox* box_;
    CueLook cue_;
    bool dirty_ = false;
    bool flushPosted_ = false;
};

class LabelView final : public QLabel, ControlObserver {
  public:
    LabelView(QWidget* window, Label& label, QRect place, const FontSpec& font, Colour textColour,
              bool visible = true);
    ~LabelView() override;

  private:
    void controlChanged() override;
    void controlGone() override { label_ = nullptr; }
    Label* label_;
    CueLook cue_;
};

class ButtonView final : public QPushButton, ControlObserver {
  public:
    ButtonView(QWidget* window, Button& button, QRect place, const FontSpec& font);
    ~ButtonView() override;

  private:
    void controlChanged() override;
    void controlGone() override { button_ = nullptr; }
    Button* button_;
    CueLook cue_;
};

class CheckBoxView final : public QCheckBox, ControlObserver {
  public:
    CheckBoxView(QWidget* window, CheckBox& box, QRect place);
    ~CheckBoxView() override;

  private:
    void controlChanged() override;
    void controlGone() override { box_ = nullptr; }
    CheckBox* box_;
    CueLook cue_;
};

class RadioBoxView final : public QRadioButton, ControlObserver {
  public:
    RadioBoxView(QWidget* window, RadioBox& radio, QRect place, const FontSpec& font,
                 Colour textColour);
    ~RadioBoxView() override;

  private:
    void controlChanged() override;
    void controlGone() override { radio_ = nullptr; }
    RadioBox* radio_;
    CueLook cue_;
};

class ComboBoxView final : public QComboBox, ControlObserver {
  public:
    ComboBoxView(QWidget* window, ComboBox& combo, QRect place);
    ~ComboBoxView() override;

  private:
    void controlChanged() override;
    void controlGone() override { combo_ = nullptr; }
    bool event(QEvent* event) override;
    ComboBox* combo_;
    CueLook cue_;
    bool pushing_ = false;  // the view follows its control: no user action to report
};

// A filled circle as high as its box and centred in it, no outline.
class ShapeView final : public QWidget, ControlObserver {
  public:
    ShapeView(QWidget* window, ShapeBox& shape, QRect place);
    ~ShapeView() override;

  private:
    void controlChanged() override;
    void controlGone() override { shape_ = nullptr; }
    void paintEvent(QPaintEvent* event) override;
    ShapeBox* shape_;
    Colour fill_;
};

// The view of `control` among the children of `window`, found by its design name.
template <class View = QWidget>
View* viewOf(const QWidget* window, const Control& control) {
    return window->findChild<View*>(QString::fromUtf8(control.name()), Qt::FindDirectChildrenOnly);
}

}  // namespace quvo
