// The one JSON writer: its strings as QJsonDocument writes them (or with \u escapes for \b and
// \f), its numbers as QJsonDocument writes a double, members in the order written, in each
// layout.

#include "text/json_writer.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

namespace quvo::json {
namespace {

// Holds the JSON writer to QJsonDocument's own output where Qt has a matching form, and to literal
// texts where it has none. Strings, numbers and the indented layout are compared with Qt; this
// helper wraps a value in a one-element compact array and cuts off the brackets, because
// QJsonDocument takes only an array or an object at its top. The later tests drive a Writer
// through chained calls, where an opened object or array needs its own end() before the text is
// read.
QByteArray qtWritten(const QJsonValue& value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

TEST(JsonWriter, StringsAreQJsonDocumentsForEveryUnitAndUnicodeEscapesDifferOnlyInBAndF) {
    QStringList texts;
    // The counter is an int because a char16_t would wrap from 0xFFFF to 0 and the loop would
    // never end. Surrogate halves are among these units, each standing alone.
    for (int unit = 0; unit < 0x10000; ++unit) {
        texts << QString(QChar(static_cast<char16_t>(unit)));
    }
    // What single units can't give: a proper surrogate pair, two halves in the wrong order, and an
    // empty string.
    texts << QStringLiteral("\U0001F50C and \u4e2d") << QString(QChar(0xdc00)) + QChar(0xd800)
          << QString();
    for (const QString& text : texts) {
        const QByteArray qt = qtWritten(text);
        ASSERT_EQ(string(text), qt) << text.toStdString();
        // An empty text has no first unit to read, so 0 sends it to the plain comparison.
        const char16_t first = text.isEmpty() ? 0 : text[0].unicode();
        const QByteArray unicode = string(text, Escapes::Unicode);
        if (first == u'\b' || first == u'\f') {
            EXPECT_EQ(unicode, first == u'\b' ? "\"\\u0008\"" : "\"\\u000c\"");
        } else {
            ASSERT_EQ(unicode, qt) << text.toStdString();
        }
        // Read back as QJsonDocument reads its own (it refuses U+FFFE and U+FFFF either way).
        ASSERT_EQ(QJsonDocument::fromJson("[" + unicode + "]").array().at(0).toString(),
                  QJsonDocument::fromJson("[" + qt + "]").array().at(0).toString());
    }
}

TEST(JsonWriter, Latin1TextIsWrittenAsTheSameTextInAQString) {
    for (const char* latin1 :
         {"2021-03-05T11:37:07.250+01:00", "", "a \"b\" \\", "\b\x01\x7f", "caf\xe9"}) {
        QByteArray out;
        // The byte E9 is one Latin-1 character and comes out as the UTF-8 pair C3 A9, so copying
        // the bytes through would fail here.
        appendString(out, QLatin1String(latin1), Escapes::Unicode);
        EXPECT_EQ(out, string(QString::fromLatin1(latin1), Escapes::Unicode)) << latin1;
    }
}

TEST(JsonWriter, NumbersAreWrittenAsQJsonDocumentWritesADoubleAndNoneIsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The last integer literal rounds to 2^63 as a double, one past the signed 64-bit range;
    // 5e-324 is the smallest double above zero.
    for (const double x : {0.0, -0.0, 3.0, -2400.0, 0.1 + 0.2, 2.5, 1e21, -1e-7, 4e15,
                           123456789012345678.0, 9223372036854775807.0, 1e300, 5e-324}) {
        EXPECT_EQ(number(x), qtWritten(x)) << x;
    }
    // Fifteen digits drop the binary error of the sum, 0.30000000000000004, and no trailing zeros
    // are kept.
    EXPECT_EQ(significant(0.1 + 0.2, 15), "0.3");
    EXPECT_EQ(significant(1e21, 15), "1e+21");
    EXPECT_EQ(fixed(2.5, 3), "2.500");
    // The value rounds to zero but keeps its sign.
    EXPECT_EQ(fixed(-0.00004, 4), "-0.0000");
    for (const std::optional<double> none :
         {std::optional<double>(), std::optional(nan), std::optional(inf), std::optional(-inf)}) {
        EXPECT_EQ(number(none), "null");
        EXPECT_EQ(significant(none, 12), "null");
        EXPECT_EQ(fixed(none, 4), "null");
    }
}

TEST(JsonWriter, MembersKeepTheirOrderInEachLayout) {
    Writer w;
    // A container's layout is its own and is not passed on to those inside it. Lines gives each
    // member a line, Spaced puts a space after commas and colons, and a call without a layout
    // writes no spaces.
    w.object(Layout::Lines)
        .key("z")
        .text(u"\u00e9")
        .key("list")
        .array(Layout::Spaced)
        .integer(-1)
        .unsignedInteger(18446744073709551615ULL)
        .end()
        .key("none")
        .array(Layout::Lines)
        .end()
        .key("rows")
        .array(Layout::Lines)
        .object(Layout::Spaced)
        .key("b")
        .boolean(true)
        .key("a")
        .null()
        .end()
        .object()
        .key("x")
        .raw("1.50")
        .key("y")
        .array()
        .boolean(false)
        .text(u"q")
        .end()
        .end()
        .end()
        .key("empty")
        .object(Layout::Spaced)
        .end()
        .end();
    EXPECT_EQ(w.data().toStdString(),
              "{\n"
              "  \"z\": \"\u00e9\",\n"
              "  \"list\": [-1, 18446744073709551615],\n"
              "  \"none\": [],\n"
              "  \"rows\": [\n"
              "    {\"b\": true, \"a\": null},\n"
              "    {\"x\":1.50,\"y\":[false,\"q\"]}\n"
              "  ],\n"
              "  \"empty\": {}\n"
              "}");
    QJsonParseError error{};
    QJsonDocument::fromJson(w.take(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
}

TEST(JsonWriter, IndentedIsQJsonDocumentsIndented) {
    // QJsonObject sorts its members by key, so the names are alphabetical here; the Writer keeps
    // the order of its calls and could not match otherwise.
    const QJsonObject document{
        {QStringLiteral("a"), QJsonArray{}},
        {QStringLiteral("b"), QJsonObject{}},
        {QStringLiteral("c"),
         QJsonArray{QJsonObject{{QStringLiteral("x"), 1.5}, {QStringLiteral("y"), QJsonValue()}},
                    QJsonArray{true, QStringLiteral("q")}}},
        {QStringLiteral("d"), QJsonObject{{QStringLiteral("e"), QJsonObject{}}}}};
    Writer w;
    w.object(Layout::Indented);
    w.key("a").array(Layout::Indented).end();
    w.key("b").object(Layout::Indented).end();
    w.key("c").array(Layout::Indented);
    w.object(Layout::Indented).key("x").raw(number(1.5)).key("y").null().end();
    w.array(Layout::Indented).boolean(true).text(u"q").end();
    // Closes the array of "c"; the object and the array inside it have ended already.
    w.end();
    w.key("d").object(Layout::Indented).key("e").object(Layout::Indented).end().end();
    w.end();
    // Qt ends indented text with a newline and the Writer does not, so one is added.
    EXPECT_EQ((w.take() + '\n').toStdString(),
              QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString());
    Writer empty;
    EXPECT_EQ(empty.object(Layout::Indented).end().data() + '\n',
              QJsonDocument(QJsonObject{}).toJson(QJsonDocument::Indented));
}

TEST(JsonWriter, AnObjectsTextTakesMoreMembers) {
    struct Case {
        const char* given;
        const char* written;
    };
    // The given object is reopened at its closing brace. A comma goes in only if it had members,
    // and space around the outside is dropped while the space before the inner colon stays.
    const Case cases[] = {
        {R"({"a":1})", R"({"a":1,"k":"v\b"})"},
        {"{}", R"({"k":"v\b"})"},
        {" { \"a\" : [1] }\n", R"({"a" : [1],"k":"v\b"})"},
    };
    for (const Case& c : cases) {
        Writer w;
        w.objectWith(c.given).key("k").text(u"v\b").end();
        EXPECT_EQ(w.data(), c.written) << c.given;
    }
    // The escape style is set for the whole Writer and its short form is the default, as the \b
    // above shows.
    Writer unicode(Escapes::Unicode);
    unicode.object().key("k\"").text(u"\f").end();
    EXPECT_EQ(unicode.data(), R"({"k\"":"\u000c"})");
}

}  // namespace
}  // namespace quvo::json
