/*
 * Asks for a pane's lower and upper bound in a dialog, and carries fixed scales between the plot
 * and an INI file. The dialog and the loader both read text through number() and accept only a
 * finite pair whose second value is above the first. Saving and loading walk the same kChannels
 * list and build the same key for a channel, so what rememberScales writes is what
 * applyRememberedScales looks up.
 */
#include "history/viewer/pane_scales.hpp"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <cmath>

#include "history/draw/channels.hpp"

namespace quvo::history {

namespace {

// The key rests on csvName: with that name changed, a scale kept under the old one is no longer
// found.
QString key(Channel c) {
    return QStringLiteral("scales/") + QString::fromUtf8(info(c).csvName);
}

// The C locale's numbers, as the program writes them everywhere else.
std::optional<double> number(const QString& text) {
    bool ok = false;
    const double x = QLocale::c().toDouble(text.trimmed(), &ok);
    // Text such as "inf" or "nan" can convert with ok set, so finiteness is tested as well.
    return ok && std::isfinite(x) ? std::optional<double>(x) : std::nullopt;
}

}  // namespace

PaneScaleDialog::PaneScaleDialog(Channel channel, double lo, double hi, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Scale for %1").arg(channelName(channel)));
    const auto field = [this](double value, const char* name) {
        // Six significant digits: 3.70001234 is put in as 3.70001, and accepting the dialog
        // untouched returns that rounded value.
        auto* edit = new QLineEdit(QString::number(value, 'g', 6), this);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    };
    lo_ = field(lo, "scaleFrom");
    hi_ = field(hi, "scaleTo");
    auto* form = new QFormLayout(this);
    const QString unit = QStringLiteral(" (") + channelUnit(channel) + QStringLiteral("):");
    form->addRow(tr("&From") + unit, lo_);
    form->addRow(tr("&To") + unit, hi_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
    const auto check = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(scale().has_value());
    };
    connect(lo_, &QLineEdit::textChanged, this, check);
    connect(hi_, &QLineEdit::textChanged, this, check);
    // The first texts were set before the connections, so the OK button's opening state has to be
    // worked out by hand.
    check();
}

HistoryPlot::Scale PaneScaleDialog::scale() const {
    const std::optional<double> lo = number(lo_->text());
    const std::optional<double> hi = number(hi_->text());
    // Equal bounds are refused too, as they would leave a scale of no height.
    if (!lo || !hi || !(*hi > *lo)) {
        return std::nullopt;
    }
    return std::make_pair(*lo, *hi);
}

void applyRememberedScales(const QString& path, HistoryPlot& plot) {
    const QSettings settings(path, QSettings::IniFormat);
    for (const ChannelInfo& c : kChannels) {
        // A missing key gives an empty string, which splits into one empty part; value() then
        // returns an empty string for the second part, and the channel is left as it was. "3 4.2"
        // gives 3 to 4.2, while "3 4 5" fails the size test.
        const QStringList bounds = settings.value(key(c.channel)).toString().split(u' ');
        const std::optional<double> lo = number(bounds.value(0));
        const std::optional<double> hi = number(bounds.value(1));
        if (bounds.size() == 2 && lo && hi && *hi > *lo) {
            plot.setFixedScale(c.channel, std::make_pair(*lo, *hi));
        }
    }
}

void rememberScales(const QString& path, const HistoryPlot& plot) {
    QSettings settings(path, QSettings::IniFormat);
    for (const ChannelInfo& c : kChannels) {
        if (const HistoryPlot::Scale& s = plot.fixedScale(c.channel)) {
            // Seventeen significant digits bring a double back exactly, unlike the six shown in
            // the dialog.
            settings.setValue(key(c.channel), QString::number(s->first, 'g', 17) + u' ' +
                                                  QString::number(s->second, 'g', 17));
        } else {
            // Without the removal, a scale the user has since given up would come back at the next
            // load.
            settings.remove(key(c.channel));
        }
    }
}

}  // namespace quvo::history
