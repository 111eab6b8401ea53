#include "app/window_icon.hpp"

#include <QIconEngine>
#include <QImageReader>
#include <QPixmap>
#include <utility>

namespace quvo {

namespace {

class IconReadWhenAsked final : public QIconEngine {
  public:
    IconReadWhenAsked(QString path, QImage first)
        : path_(std::move(path)), size_(first.size()), first_(std::move(first)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return pixels().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        return pixels().pixmap(size / scale, scale, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        pixels().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    // As for an icon of one pixmap: its size, made smaller to fit.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        QSize actual = size_;
        if (actual.width() > size.width() || actual.height() > size.height()) {
            actual.scale(size, Qt::KeepAspectRatio);
        }
        return actual;
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (size_.isEmpty() || mode != QIcon::Normal || state != QIcon::Off) {
            return {};
        }
        return {size_};
    }
    bool isNull() override { return size_.isEmpty(); }
    QIconEngine* clone() const override { return new IconReadWhenAsked(*this); }

  private:
    QIcon pixels() {
        QImage image = first_.isNull() ? readIcon(path_) : std::exchange(first_, QImage());
        return QIcon(QPixmap::fromImage(std::move(image)));
    }

    QString path_;
    QSize size_;
    QImage first_;
};

}  // namespace

QImage readIcon(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon iconReadWhenAsked(const QString& path, QImage first) {
    if (first.isNull()) {
        return QIcon();
    }
    return QIcon(new IconReadWhenAsked(path, std::move(first)));
}

}  // namespace quvo
