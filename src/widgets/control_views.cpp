#include "widgets/control_views.hpp"

#include <QEvent>
#include <QPainter>
#include <limits>

#include "text/gbk.hpp"

namespace quvo {

QColor toQColor(Colour colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

QFont FontSpec::toQFont() const {
    QFont font;
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    if (pixelHeight > 0) {
        font.setPixelSize(pixelHeight);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

namespace {

Qt::Alignment toQt(Align align) {
    switch (align) {
        case Align::Center:
            return Qt::AlignHCenter | Qt::AlignVCenter;
        case Align::Right:
            return Qt::AlignRight | Qt::AlignVCenter;
        case Align::Left:
            break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

void setTextColour(QWidget* widget, Colour colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, toQColor(colour));
    palette.setColor(QPalette::Text, toQColor(colour));
    palette.setColor(QPalette::ButtonText, toQColor(colour));
    widget->setPalette(palette);
}

// Labels, readouts and the shape sit on the colour of a button's face, as the design asks.
void useButtonFace(QWidget* widget, QPalette::ColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(role, palette.color(QPalette::Button));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void place(QWidget* widget, const Control& control, QRect rect, bool visible) {
    widget->setObjectName(QString::fromUtf8(control.name()));
    widget->setGeometry(rect);
    widget->setVisible(visible);
}

// A tool-tip event asks the control for its tip first.
void askForTip(QEvent* event, Control* control) {
    if (event->type() == QEvent::ToolTip && control != nullptr && control->onToolTipWanted) {
        control->onToolTipWanted();
    }
}

}  // namespace

// ---- CueLook -------------------------------------------------------------------------------

void CueLook::apply(QWidget* widget, const Control& control) {
    if (widget->toolTip() != control.toolTip()) {
        widget->setToolTip(control.toolTip());
    }
    if (control.alert() == shown_) {
        return;
    }
    shown_ = control.alert();
    if (shown_) {
        savedOwn_ = widget->testAttribute(Qt::WA_SetPalette);
        saved_ = widget->palette();
        savedAutoFill_ = widget->autoFillBackground();
        QPalette red = widget->palette();
        red.setColor(QPalette::Window, QColor(255, 0, 0));
        red.setColor(QPalette::WindowText, QColor(255, 255, 255));
        widget->setPalette(red);
        widget->setAutoFillBackground(true);
    } else {
        // An empty palette hands the widget back to its parent's, as before the cue.
        widget->setPalette(savedOwn_ ? saved_ : QPalette());
        widget->setAutoFillBackground(savedAutoFill_);
    }
}

// ---- EditBoxView ---------------------------------------------------------------------------

EditBoxView::EditBoxView(QWidget* window, EditBox& box, QRect rect, const EditBoxLook& look,
                         bool visible)
    : QLineEdit(window), box_(&box) {
    place(this, box, rect, visible);
    setFrame(look.border);
    setReadOnly(look.readOnly);
    setAlignment(toQt(look.align));
    setFont(look.font.toQFont());
    setTextMargins(0, 0, 0, 0);
    // No length limit: the assembler bounds its own text.
    setMaxLength(std::numeric_limits<int>::max());
    setTextColour(this, look.textColour);
    if (look.buttonFaceBackground) {
        useButtonFace(this, QPalette::Base);
    }
    setText(fromGbk(box.text()));
    cue_.apply(this, box);
    // textEdited comes from the user only (typing, paste, undo), never from setText.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (box_ != nullptr) {
            box_->edit(toGbk(typed));
        }
    });
    box.setObserver(this);
}

EditBoxView::~EditBoxView() {
    if (box_ != nullptr) {
        box_->setObserver(nullptr);
    }
}

void EditBoxView::controlChanged() {
    dirty_ = true;
    if (flushPosted_) {
        return;
    }
    flushPosted_ = true;
    // Posted to the widget itself, so the call is dropped if the widget goes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushPosted_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

void EditBoxView::flush() {
    if (!dirty_ || box_ == nullptr) {
        return;
    }
    dirty_ = false;
    const QString shown = fromGbk(box_->text());
    if (text() != shown) {
        setText(shown);
    }
    cue_.apply(this, *box_);
}

bool EditBoxView::event(QEvent* event) {
    askForTip(event, box_);
    return QLineEdit::event(event);
}

// ---- LabelView -----------------------------------------------------------------------------

LabelView::LabelView(QWidget* window, Label& label, QRect rect, const FontSpec& font,
                     Colour textColour, bool visible)
    : QLabel(fromGbk(label.text()), window), label_(&label) {
    place(this, label, rect, visible);
    setFont(font.toQFont());
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    setTextColour(this, textColour);
    useButtonFace(this, QPalette::Window);
    cue_.apply(this, label);
    label.setObserver(this);
}

LabelView::~LabelView() {
    if (label_ != nullptr) {
        label_->setObserver(nullptr);
    }
}

void LabelView::controlChanged() {
    if (label_ != nullptr) {
        cue_.apply(this, *label_);
    }
}

// ---- ButtonView ----------------------------------------------------------------------------

ButtonView::ButtonView(QWidget* window, Button& button, QRect rect, const FontSpec& font)
    : QPushButton(fromGbk(button.caption()), window), button_(&button) {
    place(this, button, rect, true);
    setFont(font.toQFont());
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (button_ != nullptr) {
            button_->click();
        }
    });
    cue_.apply(this, button);
    button.setObserver(this);
}

ButtonView::~ButtonView() {
    if (button_ != nullptr) {
        button_->setObserver(nullptr);
    }
}

void ButtonView::controlChanged() {
    if (button_ == nullptr) {
        return;
    }
    const QString caption = fromGbk(button_->caption());
    if (text() != caption) {
        setText(caption);
    }
    cue_.apply(this, *button_);
}

// ---- CheckBoxView and RadioBoxView ---------------------------------------------------------

CheckBoxView::CheckBoxView(QWidget* window, CheckBox& box, QRect rect)
    : QCheckBox(window), box_(&box) {
    place(this, box, rect, true);
    setChecked(box.checked() == 1);
    // clicked comes from the user only; setChecked raises toggled, which nothing listens to.
    QObject::connect(this, &QCheckBox::clicked, this, [this](bool nowChecked) {
        if (box_ != nullptr) {
            box_->clickTo(nowChecked);
        }
    });
    cue_.apply(this, box);
    box.setObserver(this);
}

CheckBoxView::~CheckBoxView() {
    if (box_ != nullptr) {
        box_->setObserver(nullptr);
    }
}

void CheckBoxView::controlChanged() {
    if (box_ == nullptr) {
        return;
    }
    setChecked(box_->checked() == 1);
    cue_.apply(this, *box_);
}

RadioBoxView::RadioBoxView(QWidget* window, RadioBox& radio, QRect rect, const FontSpec& font,
                           Colour textColour)
    : QRadioButton(fromGbk(radio.caption()), window), radio_(&radio) {
    place(this, radio, rect, true);
    // The range handler sets all three buttons itself.
    setAutoExclusive(false);
    setChecked(radio.checked() == 1);
    setFont(font.toQFont());
    setTextColour(this, textColour);
    QObject::connect(this, &QRadioButton::clicked, this, [this](bool nowChecked) {
        if (radio_ != nullptr) {
            radio_->clickTo(nowChecked);
        }
    });
    cue_.apply(this, radio);
    radio.setObserver(this);
}

RadioBoxView::~RadioBoxView() {
    if (radio_ != nullptr) {
        radio_->setObserver(nullptr);
    }
}

void RadioBoxView::controlChanged() {
    if (radio_ == nullptr) {
        return;
    }
    setChecked(radio_->checked() == 1);
    cue_.apply(this, *radio_);
}

// ---- ComboBoxView --------------------------------------------------------------------------

ComboBoxView::ComboBoxView(QWidget* window, ComboBox& combo, QRect rect)
    : QComboBox(window), combo_(&combo) {
    place(this, combo, rect, true);
    setEditable(combo.editable());
    if (combo.editable()) {
        setInsertPolicy(QComboBox::NoInsert);
        // The field holds what the user types, as typed: no completion from the items
        // ("1920" must not become "19200").
        setCompleter(nullptr);
    }
    for (const Text& item : combo.items()) {
        addItem(fromGbk(item));
    }
    // Field and open list together are 160 pixels high; the port list scrolls.
    setMaxVisibleItems(7);
    controlChanged();
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!pushing_ && combo_ != nullptr) {
            combo_->userSelected(index);
        }
    });
    QObject::connect(this, &QComboBox::editTextChanged, this, [this](const QString& field) {
        if (!pushing_ && combo_ != nullptr) {
            combo_->userTyped(toGbk(field));
        }
    });
    combo.setObserver(this);
}

ComboBoxView::~ComboBoxView() {
    if (combo_ != nullptr) {
        combo_->setObserver(nullptr);
    }
}

void ComboBoxView::controlChanged() {
    if (combo_ == nullptr) {
        return;
    }
    pushing_ = true;
    if (currentIndex() != combo_->selectedIndex()) {
        setCurrentIndex(combo_->selectedIndex());
    }
    if (combo_->editable()) {
        const QString field = fromGbk(combo_->text());
        if (currentText() != field) {
            setEditText(field);
        }
    }
    pushing_ = false;
    cue_.apply(this, *combo_);
}

bool ComboBoxView::event(QEvent* event) {
    askForTip(event, combo_);
    return QComboBox::event(event);
}

// ---- ShapeView -----------------------------------------------------------------------------

ShapeView::ShapeView(QWidget* window, ShapeBox& shape, QRect rect)
    : QWidget(window), shape_(&shape), fill_(shape.fillColour()) {
    place(this, shape, rect, true);
    useButtonFace(this, QPalette::Window);
    setToolTip(shape.toolTip());
    shape.setObserver(this);
}

ShapeView::~ShapeView() {
    if (shape_ != nullptr) {
        shape_->setObserver(nullptr);
    }
}

void ShapeView::controlChanged() {
    if (shape_ == nullptr) {
        return;
    }
    if (toolTip() != shape_->toolTip()) {
        setToolTip(shape_->toolTip());
    }
    if (fill_ != shape_->fillColour()) {
        fill_ = shape_->fillColour();
        update();
    }
}

void ShapeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(fill_));
    const int d = height();
    painter.drawEllipse(QRectF((width() - d) / 2.0, 0, d, d));
}

}  // namespace quvo
