// Build step: the window icon's pixels for the program's resources, so that the program shows
// its icon without a PNG decoder. Writes the image's width and height, then its pixels in
// QImage::Format_ARGB32 row by row, each a 32-bit word; every number little-endian.
//
//   icon_pixels IN.png OUT
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_pixels IN.png OUT\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    QByteArray out(8 + qsizetype{image.width()} * image.height() * 4, Qt::Uninitialized);
    qToLittleEndian<quint32>(static_cast<quint32>(image.width()), out.data());
    qToLittleEndian<quint32>(static_cast<quint32>(image.height()), out.data() + 4);
    for (int y = 0; y < image.height(); ++y) {
        qToLittleEndian<quint32>(image.constScanLine(y), image.width(),
                                 out.data() + 8 + qsizetype{y} * image.width() * 4);
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[2], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
