#pragma once
// The window's icon. Decoded, its 256 × 256 pixels take 256 KiB, and the window system keeps a
// copy of its own once a window has the icon, so the program does not keep them: the image read
// at start goes to the first window that asks (the main window, as it is shown), and any later
// one (a dialog's) reads the file again.

#include <QIcon>
#include <QImage>
#include <QString>

namespace quvo {

// The icon's PNG at `path`, read as one: a reader left to find the format asks every image
// plug-in whether it can read the file first, which loads each of them (and the SVG and JPEG
// libraries behind them).
QImage readIcon(const QString& path);

// The icon of the PNG at `path`, whose image `first` (readIcon's) is read already: for every
// size, mode and state what QIcon(QPixmap::fromImage(image)) gives.
QIcon iconReadWhenAsked(const QString& path, QImage first);

}  // namespace quvo
