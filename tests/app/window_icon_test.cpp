// The window's icon that keeps no pixels: every pixmap, size and mode as the icon of the decoded
// image gives them, at the first request (the image read at start) and at later ones (the file
// read again).

#include <gtest/gtest.h>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "app/window_icon.hpp"

namespace quvo {
namespace {

const QString kPng = QStringLiteral(QUVO_ICON_PNG);

QImage pixels(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal) {
    return icon.pixmap(QSize(side, side), mode).toImage();
}

TEST(WindowIcon, GivesWhatTheIconOfItsImageGivesFirstAndLater) {
    const QImage read = readIcon(kPng);
    ASSERT_EQ(read.size(), QSize(256, 256));
    const QIcon kept(QPixmap::fromImage(read));
    const QIcon icon = iconReadWhenAsked(kPng, read);

    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), kept.availableSizes());
    EXPECT_EQ(icon.availableSizes(QIcon::Disabled), kept.availableSizes(QIcon::Disabled));
    EXPECT_EQ(icon.availableSizes(QIcon::Normal, QIcon::On),
              kept.availableSizes(QIcon::Normal, QIcon::On));
    for (const int side : {256, 256, 512, 48, 16}) {  // the first two: the image, then the file
        SCOPED_TRACE(side);
        EXPECT_EQ(icon.actualSize(QSize(side, side)), kept.actualSize(QSize(side, side)));
        EXPECT_EQ(pixels(icon, side), pixels(kept, side));
    }
    EXPECT_EQ(pixels(icon, 32, QIcon::Disabled), pixels(kept, 32, QIcon::Disabled));
    EXPECT_EQ(pixels(QIcon(icon), 256), pixels(kept, 256));  // a copy of the icon
}

TEST(WindowIcon, AnUnreadableIconIsNoIcon) {
    EXPECT_TRUE(iconReadWhenAsked(kPng, QImage()).isNull());
    EXPECT_TRUE(readIcon(QStringLiteral("/nonexistent/quvo-meter.png")).isNull());
}

}  // namespace
}  // namespace quvo
