// The window's icon: its pixels are the PNG's as Qt decodes it, and the icon gives every pixmap,
// size and mode as the icon of the decoded PNG gives them, while it holds its pixels and once it
// has let them go (the file read again at each request).

#include <gtest/gtest.h>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>

#include "app/window_icon.hpp"

namespace quvo {
namespace {

const QString kPng = QStringLiteral(QUVO_ICON_PNG);
const QString kPixels = QStringLiteral(QUVO_ICON_PIXELS);

QImage decodedPng() {
    QImageReader reader(kPng);
    return reader.read();
}

QImage pixels(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(side, side), mode).toImage();
}

TEST(WindowIcon, GivesWhatTheIconOfItsImageGivesBeforeAndAfterLettingGo) {
    const QImage png = decodedPng();
    const QImage read = readIcon(kPixels);
    ASSERT_EQ(read.size(), QSize(256, 256));
    EXPECT_EQ(read.format(), png.format());
    EXPECT_EQ(read, png);
    const QIcon kept(QPixmap::fromImage(png));
    WindowIcon windowIcon(kPixels, read);

    for (const bool letGo : {false, true}) {
        SCOPED_TRACE(letGo ? "let go" : "held");
        if (letGo) {
            windowIcon.letGo();
        }
        const QIcon icon = windowIcon.icon();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.availableSizes(), kept.availableSizes());
        EXPECT_EQ(icon.availableSizes(QIcon::Disabled), kept.availableSizes(QIcon::Disabled));
        EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::On),
                  kept.availableSizes(QIcon::Normal, QIcon::On));
        for (const int side : {256, 512, 48, 16}) {
            SCOPED_TRACE(side);
            EXPECT_EQ(icon.actualSize(QSize(side, side)), kept.actualSize(QSize(side, side)));
            EXPECT_EQ(pixels(icon, side), pixels(kept, side));
        }
        EXPECT_EQ(pixels(icon, 32, QIcon::Disabled), pixels(kept, 32, QIcon::Disabled));
        EXPECT_EQ(pixels(QIcon(icon), 256), pixels(kept, 256));  // a copy of the icon
        if (letGo) {
            // Nothing keeps the pixels given out, not even the pixmap cache.
            EXPECT_TRUE(icon.pixmap(QSize(256, 256)).isDetached());
        }
    }
}

TEST(WindowIcon, AnUnreadableIconIsNoIcon) {
    EXPECT_TRUE(WindowIcon(kPixels, QImage()).icon().isNull());
    EXPECT_TRUE(readIcon(QStringLiteral("/nonexistent/quvo-meter.pixels")).isNull());
    QFile file(kPixels);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.pixels"));
    for (const qsizetype size : {qsizetype{0}, qsizetype{7}, qsizetype{8}, whole.size() - 1}) {
        SCOPED_TRACE(size);
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(whole.first(size));
        out.close();
        EXPECT_TRUE(readIcon(cut).isNull());
    }
}

}  // namespace
}  // namespace quvo
