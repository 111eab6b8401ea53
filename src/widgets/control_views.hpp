#pragma once
// Qt Widgets views of the control kinds: each draws its control's state and hands the user's
// actions back to it. The GBK edge: texts become QStrings here and nowhere below.
//
// - Edit box views take their boxes' texts at most once per screen refresh, all together, so a
//   stream of frames costs one repaint a refresh. A write after a quiet spell shows on the next
//   pass; a hidden box's widget takes its text when it is shown or flushed.
// - A text that does not fit its box at the design's font size is drawn smaller, so that all of
//   it shows; it is never cut short or scrolled.
// - Every other view follows its control at once.
// - A user's edit, click or pick reaches the control through the same calls a program uses.
//
// Views are children of the window that shows them and are deleted with it (or before their
// controls); a control that goes first leaves its view inert.

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <vector>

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

// The largest pixel size from `designSize` down (to 1) at which `fits` holds for `font` at that
// size; 1 when none does (`fits` must hold up to some size and not above it). Each size asked
// loads a face; `guess`, where given (1 to designSize - 1), is where the asking starts.
int fittedPixelSize(const QFont& font, int designSize,
                    const std::function<bool(const QFont&)>& fits, int guess = 0);

// A first guess for fittedPixelSize: the design size scaled by how much of `needed` the `room`
// holds (0 where nothing is needed).
int scaledGuess(int designSize, double room, double needed);

class EditBoxView;
class LabelView;

// Fitting a font loads the face at each size tried, so a window can leave it until just before its
// first frame: labels and edit boxes made on this thread while a FitLater exists keep their design
// font until fitWaiting() fits them. Not nested.
class FitLater {
  public:
    FitLater();
    ~FitLater();  // the views still waiting stay at their design fonts
    FitLater(const FitLater&) = delete;
    FitLater& operator=(const FitLater&) = delete;

    // From here on views made are fitted at once again; those made so far still wait.
    void close();
    // Fits every view that waits and is still there.
    void fitWaiting();

    // The FitLater that a view made now waits for, if any.
    static FitLater* open();
    void wait(EditBoxView* view);
    void wait(LabelView* view);

  private:
    std::vector<QPointer<EditBoxView>> edits_;
    std::vector<QPointer<LabelView>> labels_;
};

class EditBoxView final : public QLineEdit, Follows<EditBox> {
  public:
    EditBoxView(QWidget* window, EditBox& box, QRect place, const EditBoxLook& look,
                bool visible = true);
    ~EditBoxView() override;
    // Brings the widget up to date now instead of at the next screen refresh.
    void flush();
    // The screen refresh's hand-over: a widget that is shown takes its box's text; a hidden one
    // (the design's hidden boxes) shows nothing, so it takes it when it is shown or flushed.
    void refresh();

    // A flat readout that overlaps `neighbour` (a sibling's place, in the window's coordinates)
    // gives way to it: the box paints nothing there, and its text keeps out of that strip.
    void giveWayTo(QRect neighbour);

    // Where the line edit draws its text.
    QRect textRoom() const;
    // Whether all of `text` shows in the box in `font`, as QLineEdit lays a line out: the whole
    // advance within the contents less the text margins, and the ink within them top to bottom.
    bool showsWhole(const QString& text, const QFont& font) const;

    // The font fitted to the text now, for a view that waited for a FitLater.
    void fitNow();

  private:
    void controlChanged() override;
    bool event(QEvent* event) override;
    void show(const QString& text);
    void fitFont();

    CueLook cue_;
    QFont designFont_;
    int designSize_ = 0;  // pixels; 0 when the design leaves the size to the toolkit
    QRegion shape_;       // what the box keeps of its place after giving way; empty: all of it
    bool dirty_ = false;
    bool waiting_ = false;  // for a FitLater: the design font until fitNow()
    // Fitted pixel sizes of texts shown before (readings come back to the same texts); forgotten
    // when the room for the text or the style changes.
    QHash<QString, int> fitted_;
};

class LabelView final : public QLabel, Follows<Label> {
  public:
    LabelView(QWidget* window, Label& label, QRect place, const FontSpec& font, Colour textColour,
              bool visible = true);

    // Whether all of the label's text shows in its place in `font`: advance and ink inside.
    bool showsWhole(const QFont& font) const;

    // The font fitted to the text now, for a label that waited for a FitLater.
    void fitNow();

  private:
    void controlChanged() override;
    CueLook cue_;
    QFont design_;
    int designPixels_ = 0;
};

class ButtonView final : public QPushButton, Follows<Button> {
  public:
    ButtonView(QWidget* window, Button& button, QRect place, const FontSpec& font);

  private:
    void controlChanged() override;
    CueLook cue_;
};

class CheckBoxView final : public QCheckBox, Follows<CheckBox> {
  public:
    CheckBoxView(QWidget* window, CheckBox& box, QRect place);

  private:
    void controlChanged() override;
    CueLook cue_;
};

class RadioBoxView final : public QRadioButton, Follows<RadioBox> {
  public:
    RadioBoxView(QWidget* window, RadioBox& radio, QRect place, const FontSpec& font,
                 Colour textColour);

  private:
    void controlChanged() override;
    CueLook cue_;
};

// Opens its list below its field, field and list together kHeightWithList pixels high; a longer
// list scrolls.
class ComboBoxView final : public QComboBox, Follows<ComboBox> {
  public:
    static constexpr int kHeightWithList = 160;

    ComboBoxView(QWidget* window, ComboBox& combo, QRect place);
    void showPopup() override;

  private:
    void controlChanged() override;
    bool event(QEvent* event) override;
    CueLook cue_;
    bool pushing_ = false;  // the view follows its control: no user action to report
};

// A filled circle as high as its box and centred in it, no outline.
class ShapeView final : public QWidget, Follows<ShapeBox> {
  public:
    ShapeView(QWidget* window, ShapeBox& shape, QRect place);

  private:
    void controlChanged() override;
    void paintEvent(QPaintEvent* event) override;
    Colour fill_;
};

// The view of `control` among the children of `window`, found by its design name.
template <class View = QWidget>
View* viewOf(const QWidget* window, const Control& control) {
    return window->findChild<View*>(QString::fromUtf8(control.name()), Qt::FindDirectChildrenOnly);
}

}  // namespace quvo
