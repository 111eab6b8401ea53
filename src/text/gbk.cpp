#include "text/gbk.hpp"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <optional>

namespace quvo {

namespace {

// The characters of the program's own fixed texts (time stamps, "℃", "kΩ", labels, titles) with
// their GBK bytes, so such texts never need the general converter (ICU on Debian, paged in at
// every record otherwise). Held to Qt's converter by tests/text/gbk_test.cpp.
struct FixedCharacter {
    char16_t unicode;
    unsigned char lead;
    unsigned char trail;
};
constexpr std::array<FixedCharacter, 19> kFixed{{
    {0x03A9, 0xA6, 0xB8},  // Ω
    {0x2103, 0xA1, 0xE6},  // ℃
    {0x5206, 0xB7, 0xD6},  // 分
    {0x538B, 0xD1, 0xB9},  // 压
    {0x56FE, 0xCD, 0xBC},  // 图
    {0x5B9E, 0xCA, 0xB5},  // 实
    {0x5E74, 0xC4, 0xEA},  // 年
    {0x65E5, 0xC8, 0xD5},  // 日
    {0x65F6, 0xCA, 0xB1},  // 时
    {0x66F2, 0xC7, 0xFA},  // 曲
    {0x6708, 0xD4, 0xC2},  // 月
    {0x6CE2, 0xB2, 0xA8},  // 波
    {0x6D41, 0xC1, 0xF7},  // 流
    {0x7279, 0xCC, 0xD8},  // 特
    {0x7387, 0xC2, 0xCA},  // 率
    {0x7535, 0xB5, 0xE7},  // 电
    {0x79D2, 0xC3, 0xEB},  // 秒
    {0x7EBF, 0xCF, 0xDF},  // 线
    {0xFF1A, 0xA3, 0xBA},  // ：
}};

std::optional<char16_t> fixedFromGbk(unsigned char lead, unsigned char trail) {
    for (const FixedCharacter& c : kFixed) {
        if (c.lead == lead && c.trail == trail) {
            return c.unicode;
        }
    }
    return std::nullopt;
}

const FixedCharacter* fixedToGbk(char16_t unicode) {
    const auto* found =
        std::find_if(kFixed.begin(), kFixed.end(),
                     [unicode](const FixedCharacter& c) { return c.unicode == unicode; });
    return found == kFixed.end() ? nullptr : found;
}

// ASCII and the fixed characters alone: the text, else nothing (the general converter decides).
std::optional<QString> fixedText(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            text.append(QChar(char16_t{byte}));
            continue;
        }
        if (i + 1 == bytes.size()) {
            return std::nullopt;
        }
        const std::optional<char16_t> unicode =
            fixedFromGbk(byte, static_cast<unsigned char>(bytes[i + 1]));
        if (!unicode) {
            return std::nullopt;
        }
        text.append(QChar(*unicode));
        ++i;
    }
    return text;
}

std::optional<Text> fixedBytes(const QString& text) {
    Text bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            bytes.push_back(static_cast<char>(ch.unicode()));
            continue;
        }
        const FixedCharacter* fixed = fixedToGbk(ch.unicode());
        if (fixed == nullptr) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<char>(fixed->lead));
        bytes.push_back(static_cast<char>(fixed->trail));
    }
    return bytes;
}

}  // namespace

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
    if (std::optional<QString> fixed = fixedText(bytes)) {
        return *std::move(fixed);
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
    if (std::optional<Text> fixed = fixedBytes(text)) {
        return *std::move(fixed);
    }
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return Text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace quvo
