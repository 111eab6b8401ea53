/*
 * Asks for a picture's width and height in pixels and keeps the chosen size in an INI file. One
 * pair of limits bounds the spin boxes, a stored size when it is read and a size before it is
 * written, so a settings file edited by hand cannot bring in a size outside them.
 */
#include "history/viewer/picture_size.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>

namespace quvo::history {

namespace {

const QString kSizeKey = QStringLiteral("export/pictureSize");

QSpinBox* pixels(int value, int smallest, int largest, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(smallest, largest);
    box->setValue(value);
    box->setSuffix(QStringLiteral(" px"));
    // The width alone spans 15200 steps of one pixel, so a held arrow button has to speed up.
    box->setAccelerated(true);
    return box;
}

// Width and height are clamped separately, so the proportions may change: 500 × 20000 becomes 800
// × 16000.
QSize bounded(QSize size) {
    return size.expandedTo(kSmallestPictureSize).boundedTo(kLargestPictureSize);
}

}  // namespace

PictureSizeDialog::PictureSizeDialog(QSize size, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Picture size"));
    size = bounded(size);
    width_ = pixels(size.width(), kSmallestPictureSize.width(), kLargestPictureSize.width(), this);
    width_->setObjectName(QStringLiteral("pictureWidth"));
    height_ =
        pixels(size.height(), kSmallestPictureSize.height(), kLargestPictureSize.height(), this);
    height_->setObjectName(QStringLiteral("pictureHeight"));
    auto* form = new QFormLayout(this);
    form->addRow(tr("&Width:"), width_);
    form->addRow(tr("&Height:"), height_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

QSize PictureSizeDialog::pictureSize() const {
    return {width_->value(), height_->value()};
}

QSize rememberedPictureSize(const QString& path) {
    const QSize size = QSettings(path, QSettings::IniFormat).value(kSizeKey).toSize();
    // A missing or unreadable value gives an invalid QSize of -1 × -1. Clamping that would yield
    // the smallest size, not the default, so validity is tested first. A stored 0 × 0 counts as
    // valid and comes back as 800 × 300.
    return size.isValid() ? bounded(size) : kDefaultPictureSize;
}

void rememberPictureSize(const QString& path, QSize size) {
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(kSizeKey, bounded(size));
}

QString defaultSettingsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quvo-history.ini"));
}

}  // namespace quvo::history
