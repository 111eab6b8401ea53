#include "text/gbk.hpp"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

namespace quvo {

// Debian's Qt resolves "GBK" through ICU; a fresh converter per call keeps no state between texts
// (a text cut inside a two-byte character must not spill into the next one).
QString fromGbk(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    bool ascii = true;
    for (const char ch : bytes) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    QStringDecoder decoder("GBK");
    QString result =
        decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return result;
}

Text toGbk(const QString& text) {
    bool ascii = true;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        const QByteArray latin = text.toLatin1();
        return Text(latin.constData(), static_cast<std::size_t>(latin.size()));
    }
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace quvo
