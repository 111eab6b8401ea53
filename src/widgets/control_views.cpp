#include "app/toolkit.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/gbk.hpp"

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

}  // namespace

// ---- Control -------------------------------------------------------------------------------

Control::~Control() {
    delete widget_.data();
}

void Control::adopt(QWidget* widget, const char* name, QRect place, bool visible) {
    widget_ = widget;
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(place);
    widget->setVisible(visible);
}

// ---- EditBox -------------------------------------------------------------------------------

EditBox::EditBox(QWidget* window, const char* name, QRect place, Text initial,
                 const EditBoxLook& look, bool visible)
    : text_(std::move(initial)) {
    auto* edit = new QLineEdit(window);
    adopt(edit, name, place, visible);
    edit->setFrame(look.border);
    edit->setReadOnly(look.readOnly);
    edit->setAlignment(toQt(look.align));
    edit->setFont(look.font.toQFont());
    edit->setTextMargins(0, 0, 0, 0);
    // No length limit: the assembler bounds its own text.
    edit->setMaxLength(std::numeric_limits<int>::max());
    setTextColour(edit, look.textColour);
    if (look.buttonFaceBackground) {
        useButtonFace(edit, QPalette::Base);
    }
    edit->setText(fromGbk(text_));
    // textEdited comes from the user only (typing, paste, undo), never from setText.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this](const QString& typed) {
        text_ = toGbk(typed);
        dirty_ = false;
        changed();
    });
}

QLineEdit* EditBox::lineEdit() const {
    return static_cast<QLineEdit*>(widget());
}

void EditBox::setText(Text value) {
    text_ = std::move(value);
    scheduleFlush();
    changed();
}

void EditBox::appendText(std::string_view tail) {
    text_.append(tail);
    scheduleFlush();
    changed();
}

void EditBox::changed() {
    if (onTextChanged) {
        onTextChanged();
    }
}

void EditBox::scheduleFlush() {
    dirty_ = true;
    if (flushPosted_ || widget() == nullptr) {
        return;
    }
    flushPosted_ = true;
    // Posted to the widget itself, so the call is dropped if the widget goes first.
    QMetaObject::invokeMethod(
        widget(),
        [this] {
            flushPosted_ = false;
            flushToWidget();
        },
        Qt::QueuedConnection);
}

void EditBox::flushToWidget() {
    if (!dirty_ || widget() == nullptr) {
        return;
    }
    dirty_ = false;
    const QString shown = fromGbk(text_);
    if (lineEdit()->text() != shown) {
        lineEdit()->setText(shown);
    }
}

// ---- Label ---------------------------------------------------------------------------------

Label::Label(QWidget* window, const char* name, QRect place, const Text& text, const FontSpec& font,
             Colour textColour, bool visible) {
    auto* label = new QLabel(fromGbk(text), window);
    adopt(label, name, place, visible);
    label->setFont(font.toQFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    setTextColour(label, textColour);
    useButtonFace(label, QPalette::Window);
}

QLabel* Label::label() const {
    return static_cast<QLabel*>(widget());
}

// ---- Button --------------------------------------------------------------------------------

Button::Button(QWidget* window, const char* name, QRect place, const Text& caption,
               const FontSpec& font) {
    auto* button = new QPushButton(fromGbk(caption), window);
    adopt(button, name, place, true);
    button->setFont(font.toQFont());
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    QObject::connect(button, &QPushButton::clicked, button, [this] {
        if (onClicked) {
            onClicked();
        }
    });
}

QPushButton* Button::button() const {
    return static_cast<QPushButton*>(widget());
}
void Button::setCaption(const Text& caption) {
    button()->setText(fromGbk(caption));
}
Text Button::caption() const {
    return toGbk(button()->text());
}

// ---- CheckBox and RadioBox -----------------------------------------------------------------

CheckBox::CheckBox(QWidget* window, const char* name, QRect place) {
    auto* box = new QCheckBox(window);
    adopt(box, name, place, true);
    // clicked comes from the user only; setChecked raises toggled, which nothing listens to.
    QObject::connect(box, &QCheckBox::clicked, box, [this] {
        if (onClicked) {
            onClicked();
        }
    });
}

QCheckBox* CheckBox::checkBox() const {
    return static_cast<QCheckBox*>(widget());
}
int CheckBox::checked() const {
    return checkBox()->isChecked() ? 1 : 0;
}
void CheckBox::setChecked(int value) {
    checkBox()->setChecked(value == 1);
}

RadioBox::RadioBox(QWidget* window, const char* name, QRect place, const Text& caption,
                   const FontSpec& font, Colour textColour, bool checked) {
    auto* radio = new QRadioButton(fromGbk(caption), window);
    adopt(radio, name, place, true);
    // The range handler sets all three buttons itself.
    radio->setAutoExclusive(false);
    radio->setChecked(checked);
    radio->setFont(font.toQFont());
    setTextColour(radio, textColour);
    QObject::connect(radio, &QRadioButton::clicked, radio, [this] {
        if (onClicked) {
            onClicked();
        }
    });
}

QRadioButton* RadioBox::radioButton() const {
    return static_cast<QRadioButton*>(widget());
}
int RadioBox::checked() const {
    return radioButton()->isChecked() ? 1 : 0;
}
void RadioBox::setChecked(int value) {
    radioButton()->setChecked(value == 1);
}

// ---- ComboBox ------------------------------------------------------------------------------

ComboBox::ComboBox(QWidget* window, const char* name, QRect place, std::vector<Text> items,
                   int selected, bool editable)
    : items_(std::move(items)), editable_(editable) {
    auto* combo = new QComboBox(window);
    adopt(combo, name, place, true);
    combo->setEditable(editable);
    if (editable) {
        combo->setInsertPolicy(QComboBox::NoInsert);
        // The field holds what the user types, as typed: no completion from the items
        // ("1920" must not become "19200").
        combo->setCompleter(nullptr);
    }
    for (const Text& item : items_) {
        combo->addItem(fromGbk(item));
    }
    // Field and open list together are 160 pixels high; the port list scrolls.
    combo->setMaxVisibleItems(7);
    combo->setCurrentIndex(selected);
}

QComboBox* ComboBox::comboBox() const {
    return static_cast<QComboBox*>(widget());
}

Text ComboBox::text() const {
    if (editable_) {
        return toGbk(comboBox()->currentText());
    }
    const int index = comboBox()->currentIndex();
    if (index < 0 || index >= static_cast<int>(items_.size())) {
        return {};
    }
    return items_[static_cast<std::size_t>(index)];
}

void ComboBox::setText(const Text& value) {
    if (editable_) {
        comboBox()->setEditText(fromGbk(value));
    }
}

int ComboBox::selectedIndex() const {
    return comboBox()->currentIndex();
}

void ComboBox::setSelectedIndex(int index) {
    const int last = static_cast<int>(items_.size()) - 1;
    index = std::clamp(index, -1, std::max(last, -1));
    comboBox()->setCurrentIndex(index);
}

// ---- ShapeBox ------------------------------------------------------------------------------

namespace {
class CircleWidget final : public QWidget {
  public:
    CircleWidget(QWidget* parent, const Colour* fill) : QWidget(parent), fill_(fill) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(*fill_));
        const int d = height();
        painter.drawEllipse(QRectF((width() - d) / 2.0, 0, d, d));
    }

  private:
    const Colour* fill_;
};
}  // namespace

ShapeBox::ShapeBox(QWidget* window, const char* name, QRect place, Colour fill) : fill_(fill) {
    auto* circle = new CircleWidget(window, &fill_);
    adopt(circle, name, place, true);
    useButtonFace(circle, QPalette::Window);
}

void ShapeBox::setFillColour(Colour fill) {
    fill_ = fill;
    widget()->update();
}

// ---- Timer ---------------------------------------------------------------------------------

Timer::Timer(QObject* owner, const char* name, int periodMs) : timer_(new QTimer(owner)) {
    timer_->setObjectName(QString::fromUtf8(name));
    // Precise: one tick is one second, and an hour of ticks stays an hour of wall time.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        if (onTick) {
            onTick();
        }
    });
    setPeriod(periodMs);
}

Timer::~Timer() {
    delete timer_.data();
}

QTimer* Timer::qtimer() const {
    return timer_;
}
bool Timer::isRunning() const {
    return timer_->isActive();
}

void Timer::setPeriod(int periodMs) {
    periodMs = std::max(periodMs, 0);
    if (periodMs == period_) {
        return;
    }
    timer_->stop();
    period_ = periodMs;
    if (periodMs > 0) {
        timer_->start(periodMs);
    }
}

}  // namespace quvo
