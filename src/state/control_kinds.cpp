/*
 * Carries out the writes to the controls and the events they raise. A write stores the new state
 * first, then tells the view through changed(), and runs a handler, where there is one, last, so
 * both find the new state in place. What a view reports of typing or picking skips changed(), as
 * the view shows it already.
 */
#include "state/control_kinds.hpp"

#include <QTimer>
#include <algorithm>

namespace quvo {

// ---- Control -------------------------------------------------------------------------------

Control::~Control() {
    // The derived part is already destroyed at this point, so the observer may drop its pointer
    // but not read the control's state.
    if (observer_ != nullptr) {
        observer_->controlGone();
    }
}

void Control::setToolTip(const QString& tip) {
    if (tip != toolTip_) {
        toolTip_ = tip;
        changed();
    }
}

void Control::setAlert(bool on) {
    if (on != alert_) {
        alert_ = on;
        changed();
    }
}

// ---- EditBox -------------------------------------------------------------------------------

void EditBox::setText(std::string_view value) {
    text_.assign(value);
    changed();
    raiseTextChanged();
}

void EditBox::edit(Text typed) {
    text_ = std::move(typed);
    raiseTextChanged();
}

// ---- Button and the checkable ones ---------------------------------------------------------

void Button::setCaption(const Text& caption) {
    caption_ = caption;
    changed();
}

void CheckableControl::setChecked(int value) {
    const bool on = value == 1;
    if (on != checked_) {
        checked_ = on;
        changed();
    }
}

// setChecked notifies the view only if the state differs, but onClicked runs either way.
void CheckableControl::clickTo(bool nowChecked) {
    setChecked(nowChecked ? 1 : 0);
    if (onClicked) {
        onClicked();
    }
}

// ---- ComboBox ------------------------------------------------------------------------------

ComboBox::ComboBox(const char* name, std::vector<Text> items, int selected, bool editable)
    : Control(name), items_(std::move(items)), editable_(editable) {
    setSelectedIndex(selected);
}

Text ComboBox::text() const {
    if (editable_) {
        return field_;
    }
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) {
        return {};
    }
    return items_[static_cast<std::size_t>(selected_)];
}

void ComboBox::setText(const Text& value) {
    if (editable_) {
        field_ = value;
        changed();
    }
}

void ComboBox::setSelectedIndex(int index) {
    const int last = static_cast<int>(items_.size()) - 1;
    // With 7 items, 9 becomes 6 and -5 becomes -1. An empty list makes `last` -1, so every index
    // ends as -1.
    userSelected(std::clamp(index, -1, std::max(last, -1)));
    changed();
}

// The index is not clamped here: it must be -1 or a valid item, since an editable box looks the
// item up at once.
void ComboBox::userSelected(int index) {
    selected_ = index;
    if (editable_) {
        field_ = index >= 0 ? items_[static_cast<std::size_t>(index)] : Text{};
    }
}

void ComboBox::userTyped(Text field) {
    if (editable_) {
        field_ = std::move(field);
    }
}

// ---- ShapeBox ------------------------------------------------------------------------------

void ShapeBox::setFillColour(Colour fill) {
    fill_ = fill;
    changed();
}

// ---- Timer ---------------------------------------------------------------------------------

Timer::Timer(const char* name, int periodMs) : timer_(new QTimer) {
    timer_->setObjectName(QString::fromUtf8(name));
    // Precise: one tick is one second, and an hour of ticks stays an hour of wall time.
    timer_->setTimerType(Qt::PreciseTimer);
    // With the QTimer as context, the connection ends with it, so the lambda cannot run on a Timer
    // that is gone.
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
        if (onTick) {
            onTick();
        }
    });
    setPeriod(periodMs);
}

Timer::~Timer() {
    // The QPointer is null if the QTimer was destroyed elsewhere first, and deleting null does
    // nothing.
    delete timer_.data();
}

QTimer* Timer::qtimer() const {
    return timer_;
}
bool Timer::isRunning() const {
    return timer_->isActive();
}

void Timer::restart() {
    if (period_ > 0) {
        timer_->start(period_);
    }
}

void Timer::setPeriod(int periodMs) {
    periodMs = std::max(periodMs, 0);
    // Compared before the stop, so writing the same period does not disturb a running count.
    // period_ begins at 0, so a timer built with 0 does not start.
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
