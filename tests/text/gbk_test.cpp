// The GBK conversions give exactly what Qt's GBK converter (ICU on Debian) gives, both ways: for
// the program's own fixed texts, which take a path of their own, and for everything around them.

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>
#include <string>

#include "text/gbk.hpp"

namespace {

QString icuFromGbk(const std::string& bytes) {
    QStringDecoder decoder("GBK");
    const QString text = decoder.decode(QByteArray::fromStdString(bytes));
    return text;
}

std::string icuToGbk(const QString& text) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return bytes.toStdString();
}

TEST(Gbk, AgreesWithQtsConverterOnFixedTextsAndAroundThem) {
    const char* const texts[] = {
        "2026年12月25日5时14分53秒",        // a record's time stamp
        "Temperature(℃)",                   // the header's unit
        "电压0-100V 电流0-10A 实时曲线图",  // the chart's title
        "年月日时分秒℃电压流实曲线图",      // every fixed character
        "惟",                               // a character of no fixed text
        "20年 惟 ℃",                        // fixed and other characters together
        "½ € 𝄞 ﾟ",                          // outside and beyond the basic plane
        "",
        "plain ASCII",
    };
    for (const char* utf8 : texts) {
        const QString text = QString::fromUtf8(utf8);
        const std::string bytes = icuToGbk(text);
        EXPECT_EQ(quvo::toGbk(text), bytes) << utf8;
        EXPECT_EQ(quvo::fromGbk(bytes), icuFromGbk(bytes)) << utf8;
    }
}

TEST(Gbk, BrokenBytesDecodeAsQtsConverterDecodesThem) {
    const std::string cases[] = {
        "\xC4",                  // a lead byte cut off at the end
        "\xC4\xEA\xC4",          // a fixed character, then a cut one
        "\xC4\x41",              // a lead byte before ASCII
        "\x80\xFF\xA1\xE6",      // bytes that start no character, then "℃"
        "\xC4\xEA\xFF\xFF\xD4",  // "年", an invalid pair, a cut one
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(quvo::fromGbk(bytes), icuFromGbk(bytes))
            << QByteArray::fromStdString(bytes).toHex().constData();
    }
}

}  // namespace
