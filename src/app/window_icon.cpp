#include "app/window_icon.hpp"

#include <QFile>
#include <QIconEngine>
#include <QPixmap>
#include <QtEndian>
#include <utility>

namespace quvo {

struct IconPixels {
    QString path;
    QSize size;
    QPixmap held;  // null once let go
};

namespace {

class IconEngine final : public QIconEngine {
  public:
    explicit IconEngine(std::shared_ptr<IconPixels> pixels) : pixels_(std::move(pixels)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QPixmap pixels = whole();
        // What the icon of one pixmap gives at its own size or larger, without the copy that it
        // keeps in the pixmap cache, which would hold the pixels after they are let go.
        if (mode == QIcon::Normal && size.width() >= pixels.width() &&
            size.height() >= pixels.height()) {
            return pixels;
        }
        return QIcon(pixels).pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        if (scale == 1.0) {
            return pixmap(size, mode, state);
        }
        return QIcon(whole()).pixmap(size / scale, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        QIcon(whole()).paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // As for an icon of one pixmap: its size, made smaller to fit.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual = pixels_->size;
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off) {
            return {};
        }
        return {pixels_->size};
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new IconEngine(pixels_); }

  private:
    // The icon's one pixmap, of which an icon gives every other size and mode.
    QPixmap whole() const {
        if (!pixels_->held.isNull()) {
            return pixels_->held;
        }
        return QPixmap::fromImage(readIcon(pixels_->path));
    }

    std::shared_ptr<IconPixels> pixels_;
};

}  // namespace

QImage readIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 8) {
        return {};
    }
    const quint32 width = qFromLittleEndian<quint32>(bytes.constData());
    const quint32 height = qFromLittleEndian<quint32>(bytes.constData() + 4);
    if (width == 0 || height == 0 || width > 4096 || height > 4096 ||
        bytes.size() != 8 + qsizetype{width} * height * 4) {
        return {};
    }
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        qFromLittleEndian<quint32>(bytes.constData() + 8 + qsizetype{y} * width * 4, width,
                                   image.scanLine(y));
    }
    return image;
}

WindowIcon::WindowIcon(const QString& path, QImage image) {
    if (image.isNull()) {
        return;  // no icon, as a null pixmap gives none
    }
    const QSize size = image.size();
    // Converted for the screen where it lies, as QIcon(QPixmap::fromImage(image)) does.
    pixels_ =
        std::make_shared<IconPixels>(IconPixels{path, size, QPixmap::fromImage(std::move(image))});
    icon_ = QIcon(new IconEngine(pixels_));
}

void WindowIcon::letGo() {
    if (pixels_) {
        pixels_->held = QPixmap();
    }
}

}  // namespace quvo
