#include "widgets/control_views.hpp"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOptionFrame>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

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

// ---- The screen refresh ---------------------------------------------------------------------

// One hand-over of texts to the edit boxes' widgets per screen refresh, so each widget lays out and
// repaints at most once a refresh; the first write after a quiet refresh goes out on the next pass.
constexpr int kRefreshMs = 16;

struct Refresh {
    std::vector<EditBoxView*> waiting;
    QPointer<QTimer> timer;
    QElapsedTimer sinceLast;  // since the last hand-over
};

Refresh& refresh() {
    // Never destroyed: views that outlive static destruction (a window held in a static) still
    // leave the list at their end.
    static Refresh* const r = new Refresh;
    return *r;
}

void handOver() {
    Refresh& r = refresh();
    r.sinceLast.start();
    std::vector<EditBoxView*> views;
    views.swap(r.waiting);
    for (EditBoxView* view : views) {
        view->refresh();
    }
}

void wantHandOver(EditBoxView* view) {
    Refresh& r = refresh();
    r.waiting.push_back(view);
    if (!r.timer) {
        // Owned by the application, so it goes before Qt does.
        r.timer = new QTimer(QCoreApplication::instance());
        r.timer->setSingleShot(true);
        r.timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(r.timer, &QTimer::timeout, r.timer, &handOver);
    }
    if (r.timer->isActive()) {
        return;
    }
    const qint64 since = r.sinceLast.isValid() ? r.sinceLast.elapsed() : kRefreshMs;
    r.timer->start(static_cast<int>(std::max<qint64>(0, kRefreshMs - since)));
}

void forgetHandOver(EditBoxView* view) {
    std::erase(refresh().waiting, view);
}

// Fusion opens a list-only combo box's list over its field, centred on the current item, with
// every item showing; this answer makes it open below the field with a visible-item count, as the
// editable box does. Everything else is Fusion's.
class ListBelowStyle final : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* answer) const override {
        if (hint == SH_ComboBox_Popup) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, answer);
    }
};

QStyle* listBelowStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new ListBelowStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

}  // namespace

int fittedPixelSize(const QFont& font, int designSize,
                    const std::function<bool(const QFont&)>& fits, int guess) {
    QFont f(font);
    auto fitsAt = [&](int size) {
        f.setPixelSize(size);
        return fits(f);
    };
    if (designSize <= 1 || fitsAt(designSize)) {
        return std::max(designSize, 1);
    }
    // The largest size that fits lies between 1 and the design's: `low` fits (or is 1), nothing
    // above `high` does.
    int low = 1;
    int high = designSize - 1;
    if (guess >= 1 && guess <= high) {
        // The guess and its neighbour usually settle it; otherwise they narrow the range.
        if (fitsAt(guess)) {
            low = guess;
            if (low < high && !fitsAt(low + 1)) {
                high = low;
            } else if (low < high) {
                low += 1;
            }
        } else {
            high = guess - 1;
            if (high > low && fitsAt(high)) {
                low = high;
            }
        }
    }
    while (low < high) {
        const int mid = (low + high + 1) / 2;
        if (fitsAt(mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

int scaledGuess(int designSize, double room, double needed) {
    if (needed <= 0 || room <= 0) {
        return 0;
    }
    const double scaled = designSize * room / needed;
    return scaled >= designSize ? designSize - 1 : std::max(1, static_cast<int>(scaled));
}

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
        // Labels and check boxes paint the window roles; edit fields the base, combo boxes the
        // button roles.
        for (const auto& [ground, text] : {std::pair{QPalette::Window, QPalette::WindowText},
                                           std::pair{QPalette::Base, QPalette::Text},
                                           std::pair{QPalette::Button, QPalette::ButtonText}}) {
            red.setColor(ground, QColor(255, 0, 0));
            red.setColor(text, QColor(255, 255, 255));
        }
        widget->setPalette(red);
        widget->setAutoFillBackground(true);
    } else {
        // An empty palette hands the widget back to its parent's.
        widget->setPalette(savedOwn_ ? saved_ : QPalette());
        widget->setAutoFillBackground(savedAutoFill_);
    }
}

// ---- FitLater ------------------------------------------------------------------------------

namespace {
thread_local FitLater* gOpenFitLater = nullptr;
}

FitLater::FitLater() {
    gOpenFitLater = this;
}

FitLater::~FitLater() {
    close();
}

void FitLater::close() {
    if (gOpenFitLater == this) {
        gOpenFitLater = nullptr;
    }
}

FitLater* FitLater::open() {
    return gOpenFitLater;
}

void FitLater::wait(EditBoxView* view) {
    edits_.emplace_back(view);
}

void FitLater::wait(LabelView* view) {
    labels_.emplace_back(view);
}

void FitLater::fitWaiting() {
    for (const QPointer<LabelView>& label : std::exchange(labels_, {})) {
        if (label) {
            label->fitNow();
        }
    }
    for (const QPointer<EditBoxView>& edit : std::exchange(edits_, {})) {
        if (edit) {
            edit->fitNow();
        }
    }
}

// ---- EditBoxView ---------------------------------------------------------------------------

EditBoxView::EditBoxView(QWidget* window, EditBox& box, QRect rect, const EditBoxLook& look,
                         bool visible)
    : QLineEdit(window),
      Follows<EditBox>(box),
      designFont_(look.font.toQFont()),
      designSize_(look.font.pixelHeight) {
    place(this, box, rect, visible);
    setFrame(look.border);
    setReadOnly(look.readOnly);
    setAlignment(toQt(look.align));
    setFont(designFont_);
    setTextMargins(0, 0, 0, 0);
    // No length limit: the assembler bounds its own text.
    setMaxLength(std::numeric_limits<int>::max());
    setTextColour(this, look.textColour);
    if (look.buttonFaceBackground) {
        // The panel the line edit draws fills the whole box with this colour: the box paints its
        // own ground, so nothing beneath it is repainted when its text changes.
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
        setPalette(palette);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    if (FitLater* later = FitLater::open()) {
        waiting_ = true;
        later->wait(this);
    }
    show(fromGbk(box.text()));
    cue_.apply(this, box);
    // textEdited comes from the user only (typing, paste, undo), never from setText.
    QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        if (model_ != nullptr) {
            model_->edit(toGbk(typed));
        }
        fitFont();
    });
    follow();
}

EditBoxView::~EditBoxView() {
    forgetHandOver(this);
}

void EditBoxView::controlChanged() {
    if (dirty_) {
        return;
    }
    dirty_ = true;
    wantHandOver(this);
}

void EditBoxView::flush() {
    if (!dirty_ || model_ == nullptr) {
        return;
    }
    dirty_ = false;
    show(fromGbk(model_->text()));
    cue_.apply(this, *model_);
}

void EditBoxView::refresh() {
    // The assembly text changes with every byte: a hidden widget need not lay it out.
    if (!isHidden()) {
        flush();
    }
}

void EditBoxView::show(const QString& text) {
    // An unchanged text is neither laid out nor repainted again.
    if (this->text() != text) {
        setText(text);
        fitFont();
    }
}

QRect EditBoxView::textRoom() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins());
}

// QLineEdit keeps 2 pixels clear at either end and one more for the cursor; a wider text it
// scrolls, losing its first characters.
constexpr int kClear = 2;

bool EditBoxView::showsWhole(const QString& text, const QFont& font) const {
    const QRect room = textRoom();
    const QFontMetricsF metrics(font);
    if (qRound(metrics.horizontalAdvance(text)) + 1 > room.width() - 2 * kClear) {
        return false;
    }
    if (text.isEmpty()) {
        return true;
    }
    // The line is centred in the room as QLineEdit centres it; the ink must lie within.
    const QFontMetrics whole(font);
    const int lineHeight = std::max(whole.boundingRect(text).height(), whole.height());
    const int top = room.y() + (room.height() - lineHeight + 1) / 2;
    const QRect ink = whole.tightBoundingRect(text).translated(0, top + whole.ascent());
    return ink.top() >= room.top() && ink.bottom() <= room.bottom();
}

void EditBoxView::fitNow() {
    waiting_ = false;
    fitFont();
}

void EditBoxView::fitFont() {
    if (designSize_ <= 0 || waiting_) {
        return;
    }
    const QString shown = text();
    constexpr qsizetype kMostRemembered = 1024;
    int size = fitted_.value(shown, 0);
    if (size == 0) {
        QFont atDesign = designFont_;
        atDesign.setPixelSize(designSize_);
        const int guess = scaledGuess(designSize_, textRoom().width() - 2 * kClear,
                                      QFontMetricsF(atDesign).horizontalAdvance(shown) + 1);
        size = fittedPixelSize(
            designFont_, designSize_, [&](const QFont& f) { return showsWhole(shown, f); }, guess);
        if (fitted_.size() >= kMostRemembered) {
            fitted_.clear();
        }
        fitted_.insert(shown, size);
    }
    if (font().pixelSize() != size) {
        QFont fitted = designFont_;
        fitted.setPixelSize(size);
        setFont(fitted);
    }
}

void EditBoxView::giveWayTo(QRect neighbour) {
    const QRect own = rect();
    const QRect overlap = neighbour.translated(-pos()) & own;
    if (overlap.isEmpty()) {
        return;
    }
    if (shape_.isEmpty()) {
        shape_ = QRegion(own);
    }
    shape_ -= overlap;
    setMask(shape_);
    // The text keeps out of the strip the neighbour takes, at whichever edge it lies.
    QMargins margins = textMargins();
    if (overlap.width() < overlap.height()) {
        if (overlap.left() == own.left()) {
            margins.setLeft(std::max(margins.left(), overlap.width()));
        } else {
            margins.setRight(std::max(margins.right(), own.right() - overlap.left() + 1));
        }
    } else if (overlap.top() == own.top()) {
        margins.setTop(std::max(margins.top(), overlap.height()));
    } else {
        margins.setBottom(std::max(margins.bottom(), own.bottom() - overlap.top() + 1));
    }
    setTextMargins(margins);
    fitted_.clear();
    fitFont();
}

bool EditBoxView::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        flush();
    } else if (event->type() == QEvent::StyleChange || event->type() == QEvent::Resize) {
        fitted_.clear();
    }
    askForTip(event, model_);
    return QLineEdit::event(event);
}

// ---- LabelView -----------------------------------------------------------------------------

LabelView::LabelView(QWidget* window, Label& label, QRect rect, const FontSpec& font,
                     Colour textColour, bool visible)
    : QLabel(fromGbk(label.text()), window), Follows<Label>(label) {
    place(this, label, rect, visible);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWordWrap(false);
    setTextFormat(Qt::PlainText);
    design_ = font.toQFont();
    designPixels_ = font.pixelHeight;
    setFont(design_);
    setTextColour(this, textColour);
    useButtonFace(this, QPalette::Window);
    cue_.apply(this, label);
    follow();
    if (FitLater* later = FitLater::open()) {
        later->wait(this);
    } else {
        fitNow();
    }
}

void LabelView::fitNow() {
    // A face wider than the design's is drawn smaller, so the whole text stays in its place.
    if (designPixels_ <= 0) {
        return;
    }
    const QFontMetrics atDesign(design_);
    const QString shown = text();
    const QRect room = contentsRect();
    int guess = scaledGuess(designPixels_, room.width(), atDesign.horizontalAdvance(shown));
    if (!shown.trimmed().isEmpty()) {
        const int byHeight =
            scaledGuess(designPixels_, room.height(), atDesign.tightBoundingRect(shown).height());
        if (byHeight > 0 && (guess == 0 || byHeight < guess)) {
            guess = byHeight;
        }
    }
    QFont fitted = design_;
    fitted.setPixelSize(fittedPixelSize(
        design_, designPixels_, [this](const QFont& f) { return showsWhole(f); }, guess));
    if (fitted.pixelSize() != font().pixelSize()) {  // set once already at the design size
        setFont(fitted);
    }
}

bool LabelView::showsWhole(const QFont& font) const {
    const QRect room = contentsRect();
    const QString shown = text();
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(shown) > room.width()) {
        return false;
    }
    if (shown.trimmed().isEmpty()) {
        return true;
    }
    // One line, centred top to bottom as the label draws it; the ink must lie within.
    const int baseline = room.y() + (room.height() - metrics.height()) / 2 + metrics.ascent();
    const QRect ink = metrics.tightBoundingRect(shown).translated(0, baseline);
    return ink.top() >= room.top() && ink.bottom() <= room.bottom();
}

void LabelView::controlChanged() {
    if (model_ != nullptr) {
        cue_.apply(this, *model_);
    }
}

// ---- ButtonView ----------------------------------------------------------------------------

ButtonView::ButtonView(QWidget* window, Button& button, QRect rect, const FontSpec& font)
    : QPushButton(fromGbk(button.caption()), window), Follows<Button>(button) {
    place(this, button, rect, true);
    setFont(font.toQFont());
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    QObject::connect(this, &QPushButton::clicked, this, [this] {
        if (model_ != nullptr) {
            model_->click();
        }
    });
    cue_.apply(this, button);
    follow();
}

void ButtonView::controlChanged() {
    if (model_ == nullptr) {
        return;
    }
    const QString caption = fromGbk(model_->caption());
    if (text() != caption) {
        setText(caption);
    }
    cue_.apply(this, *model_);
}

// ---- CheckBoxView and RadioBoxView ---------------------------------------------------------

CheckBoxView::CheckBoxView(QWidget* window, CheckBox& box, QRect rect)
    : QCheckBox(window), Follows<CheckBox>(box) {
    place(this, box, rect, true);
    setChecked(box.checked() == 1);
    // clicked comes from the user only; setChecked raises toggled, which nothing listens to.
    QObject::connect(this, &QCheckBox::clicked, this, [this](bool nowChecked) {
        if (model_ != nullptr) {
            model_->clickTo(nowChecked);
        }
    });
    cue_.apply(this, box);
    follow();
}

void CheckBoxView::controlChanged() {
    if (model_ == nullptr) {
        return;
    }
    setChecked(model_->checked() == 1);
    cue_.apply(this, *model_);
}

RadioBoxView::RadioBoxView(QWidget* window, RadioBox& radio, QRect rect, const FontSpec& font,
                           Colour textColour)
    : QRadioButton(fromGbk(radio.caption()), window), Follows<RadioBox>(radio) {
    place(this, radio, rect, true);
    // The range handler sets all three buttons itself.
    setAutoExclusive(false);
    setChecked(radio.checked() == 1);
    setFont(font.toQFont());
    setTextColour(this, textColour);
    QObject::connect(this, &QRadioButton::clicked, this, [this](bool nowChecked) {
        if (model_ != nullptr) {
            model_->clickTo(nowChecked);
        }
    });
    cue_.apply(this, radio);
    follow();
}

void RadioBoxView::controlChanged() {
    if (model_ == nullptr) {
        return;
    }
    setChecked(model_->checked() == 1);
    cue_.apply(this, *model_);
}

// ---- ComboBoxView --------------------------------------------------------------------------

ComboBoxView::ComboBoxView(QWidget* window, ComboBox& combo, QRect rect)
    : QComboBox(window), Follows<ComboBox>(combo) {
    place(this, combo, rect, true);
    setStyle(listBelowStyle());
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
    // Field and open list together are kHeightWithList pixels high (showPopup trims the list to
    // that); the port list scrolls.
    setMaxVisibleItems(7);
    controlChanged();
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!pushing_ && model_ != nullptr) {
            model_->userSelected(index);
        }
    });
    QObject::connect(this, &QComboBox::editTextChanged, this, [this](const QString& field) {
        if (!pushing_ && model_ != nullptr) {
            model_->userTyped(toGbk(field));
        }
    });
    follow();
}

void ComboBoxView::controlChanged() {
    if (model_ == nullptr) {
        return;
    }
    pushing_ = true;
    if (currentIndex() != model_->selectedIndex()) {
        setCurrentIndex(model_->selectedIndex());
    }
    if (model_->editable()) {
        const QString field = fromGbk(model_->text());
        if (currentText() != field) {
            setEditText(field);
        }
    }
    pushing_ = false;
    cue_.apply(this, *model_);
}

bool ComboBoxView::event(QEvent* event) {
    askForTip(event, model_);
    return QComboBox::event(event);
}

void ComboBoxView::showPopup() {
    QComboBox::showPopup();
    QWidget* list = view()->window();
    if (list == window()) {
        return;
    }
    // Just below the field, as high as the design leaves; on a screen too short for that, Qt's
    // own place stands.
    const QPoint below = mapToGlobal(QPoint(0, height()));
    const int listHeight = kHeightWithList - height();
    const QScreen* screen = this->screen();
    if (screen != nullptr && below.y() + listHeight > screen->geometry().bottom() + 1) {
        return;
    }
    list->setGeometry(list->x(), below.y(), list->width(), listHeight);
}

// ---- ShapeView -----------------------------------------------------------------------------

ShapeView::ShapeView(QWidget* window, ShapeBox& shape, QRect rect)
    : QWidget(window), Follows<ShapeBox>(shape), fill_(shape.fillColour()) {
    place(this, shape, rect, true);
    useButtonFace(this, QPalette::Window);
    setToolTip(shape.toolTip());
    follow();
}

void ShapeView::controlChanged() {
    if (model_ == nullptr) {
        return;
    }
    if (toolTip() != model_->toolTip()) {
        setToolTip(model_->toolTip());
    }
    if (fill_ != model_->fillColour()) {
        fill_ = model_->fillColour();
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
