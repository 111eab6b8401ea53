#pragma once
// The kinds of control the meter program is written against: edit box, label, button, check box,
// radio button, combo box, shape and timer. Each holds its state (texts as GBK bytes) and raises
// its events with exactly the effects the program relies on; none needs a display. A window shows
// a control through a view (src/widgets) that draws its state and hands the user's actions back.
//
// - An edit box write raises the box's text-changed handler exactly once, synchronously, even
//   when the text does not change; a user's edit raises it once too.
// - Checked-state writes raise no click, and radio buttons are not exclusive of one another.
// - A selected index above the last selects the last, below -1 is -1, -1 clears.
// - A timer period equal to the present one changes nothing; any other restarts the count.
//
// Controls are neither copied nor moved; a view follows its control and forgets it when the
// control goes first.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "text/numeric_text.hpp"

class QTimer;

namespace quvo {

using Colour = std::uint32_t;  // 0x00BBGGRR: red in the low byte

class Control;

// What a view implements to follow its control.
class ControlObserver {
  public:
    // Something the control shows has changed (its text, state, tool tip or alert).
    virtual void controlChanged() = 0;
    // The control is being destroyed; the view must not reach it again.
    virtual void controlGone() = 0;

  protected:
    ~ControlObserver() = default;
};

class Control {
  public:
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control();

    // The design name, also the object name of any view.
    const char* name() const { return name_; }

    // A tool tip in the program's own words; empty shows none.
    const QString& toolTip() const { return toolTip_; }
    void setToolTip(const QString& tip);
    // The red cue: red ground and white text, for a choice or a record that did not take.
    bool alert() const { return alert_; }
    void setAlert(bool on);
    // Raised just before a view shows the tool tip, so a costly tip is made only when wanted.
    std::function<void()> onToolTipWanted;

    // One view at a time; nullptr detaches.
    void setObserver(ControlObserver* observer) { observer_ = observer; }

  protected:
    explicit Control(const char* name) : name_(name) {}
    void changed() {
        if (observer_ != nullptr) {
            observer_->controlChanged();
        }
    }

  private:
    const char* name_;
    QString toolTip_;
    bool alert_ = false;
    ControlObserver* observer_ = nullptr;
};

// A view's (or any observer's) hold on the control it follows: it follows the control once built
// and lets go when either of the two goes first.
template <class Model>
class Follows : public ControlObserver {
  protected:
    explicit Follows(Model& model) : model_(&model) {}
    ~Follows() {
        if (model_ != nullptr) {
            model_->setObserver(nullptr);
        }
    }
    Follows(const Follows&) = delete;
    Follows& operator=(const Follows&) = delete;
    // From here on the control's changes reach the view.
    void follow() { model_->setObserver(this); }

    Model* model_;  // nullptr once the control is gone

  private:
    void controlGone() final { model_ = nullptr; }
};

class EditBox final : public Control {
  public:
    EditBox(const char* name, Text initial) : Control(name), text_(std::move(initial)) {}

    const Text& text() const { return text_; }
    // Replaces the text, then runs onTextChanged once before returning. Copied into the text's
    // own storage, which a box keeps: a readout written with every frame allocates nothing.
    void setText(std::string_view value);
    // Appends to the text, with the same event as setText; inline, as the frame assembler appends
    // for every byte.
    void appendText(std::string_view tail) {
        if (tail.size() <= kShortTail) {
            for (const char c : tail) {
                text_.push_back(c);
            }
        } else {
            text_.append(tail);
        }
        changed();
        raiseTextChanged();
    }
    // A user's edit in a view: the view already shows `typed`; text-changed runs once.
    void edit(Text typed);

    std::function<void()> onTextChanged;

  private:
    static constexpr std::size_t kShortTail = 4;
    void raiseTextChanged() {
        if (onTextChanged) {
            onTextChanged();
        }
    }
    Text text_;
};

class Label final : public Control {
  public:
    Label(const char* name, Text text) : Control(name), text_(std::move(text)) {}
    const Text& text() const { return text_; }

  private:
    Text text_;
};

class Button final : public Control {
  public:
    Button(const char* name, Text caption) : Control(name), caption_(std::move(caption)) {}
    const Text& caption() const { return caption_; }
    void setCaption(const Text& caption);
    // A user's click.
    void click() {
        if (onClicked) {
            onClicked();
        }
    }
    std::function<void()> onClicked;

  private:
    Text caption_;
};

// A check box or a radio button: a checked state that a click toggles.
class CheckableControl : public Control {
  public:
    int checked() const { return checked_ ? 1 : 0; }  // 1 or 0
    void setChecked(int value);  // 1 checks, anything else unchecks; no click is raised
    // A user's click: the state toggles, then onClicked runs.
    void click() { clickTo(!checked_); }
    // A user's click that left the state `nowChecked`, as a view saw it.
    void clickTo(bool nowChecked);
    std::function<void()> onClicked;

  protected:
    CheckableControl(const char* name, bool checked) : Control(name), checked_(checked) {}

  private:
    bool checked_;
};

class CheckBox final : public CheckableControl {
  public:
    explicit CheckBox(const char* name) : CheckableControl(name, false) {}
};

class RadioBox final : public CheckableControl {
  public:
    RadioBox(const char* name, Text caption, bool checked)
        : CheckableControl(name, checked), caption_(std::move(caption)) {}
    const Text& caption() const { return caption_; }

  private:
    Text caption_;
};

class ComboBox final : public Control {
  public:
    ComboBox(const char* name, std::vector<Text> items, int selected, bool editable);
    // The field's text (editable) or the selected item's text, "" when nothing is selected.
    Text text() const;
    // Editable combo boxes only: replaces the field's text; raises nothing.
    void setText(const Text& value);
    int selectedIndex() const { return selected_; }
    // Clamped as above; an editable field takes the item's text.
    void setSelectedIndex(int index);
    const std::vector<Text>& items() const { return items_; }
    bool editable() const { return editable_; }

    // What a view reports of the user: an item picked, a field typed into. Raise nothing.
    void userSelected(int index);
    void userTyped(Text field);

  private:
    std::vector<Text> items_;
    bool editable_;
    int selected_ = -1;
    Text field_;
};

// A filled circle.
class ShapeBox final : public Control {
  public:
    ShapeBox(const char* name, Colour fill) : Control(name), fill_(fill) {}
    Colour fillColour() const { return fill_; }
    void setFillColour(Colour fill);

  private:
    Colour fill_;
};

class Timer {
  public:
    Timer(const char* name, int periodMs);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    int period() const { return period_; }
    // <= 0 stops; equal to the present period changes nothing; otherwise restarts the count.
    void setPeriod(int periodMs);
    // A running timer counts its period afresh from now: the next tick comes one period later.
    void restart();
    bool isRunning() const;
    std::function<void()> onTick;
    QTimer* qtimer() const;

  private:
    QPointer<QTimer> timer_;
    int period_ = 0;
};

}  // namespace quvo
