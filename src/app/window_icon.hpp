#pragma once
// The window's icon. Its 256 × 256 pixels take 256 KiB, and the window system keeps a copy of its
// own once a window has the icon, so the program lets its own go once the main window is shown:
// any later window (a dialog) reads the file again.

#include <QIcon>
#include <QImage>
#include <QString>
#include <memory>

namespace quvo {

// The icon's pixels at `path` as tools/icon_pixels writes them (its width and height, then its
// pixels in QImage::Format_ARGB32, little-endian): the image the PNG decodes to, without the PNG
// decoder and the image reader. A null image where the file is missing or not of that shape.
QImage readIcon(const QString& path);

struct IconPixels;

class WindowIcon {
  public:
    // The icon of the pixels at `path`, whose image `image` (readIcon's) is read already.
    WindowIcon(const QString& path, QImage image);

    // For every size, mode and state what QIcon(QPixmap::fromImage(image)) gives, before and
    // after letGo().
    const QIcon& icon() const { return icon_; }
    // From here on the icon keeps no pixels: each request reads the file.
    void letGo();

  private:
    std::shared_ptr<IconPixels> pixels_;
    QIcon icon_;
};

}  // namespace quvo
