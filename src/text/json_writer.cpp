/*
 * Writes JSON text straight into a byte array, without building a document first. The free
 * functions format single strings and numbers; Writer adds the structure around them. It keeps a
 * stack of the open containers, each with its layout, indent and whether it is still empty, and
 * beforeValue uses the top entry to put the right separator before each key or element. Inside an
 * object a key call must come before its value, and each opened container needs its own end call.
 */
#include "text/json_writer.hpp"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace quvo::json {

namespace {

// An ASCII character that goes into a string as it is.
constexpr bool plainAscii(char16_t unit) {
    // JSON demands escapes only for the quote, the backslash and units below 0x20, so 0x7F passes
    // unchanged.
    return unit >= 0x20 && unit < 0x80 && unit != u'"' && unit != u'\\';
}

bool plainAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return plainAscii(static_cast<unsigned char>(c)); });
}

}  // namespace

// Alternates between runs that need no escape and single units that do: a"b becomes the run a, an
// escaped quote and the run b, all between the outer quotes.
void appendString(QByteArray& out, QStringView text, Escapes escapes) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto unicodeEscape = [&out](char16_t unit) {
        const char escape[] = {'\\',
                               'u',
                               kHex[unit >> 12],
                               kHex[(unit >> 8) & 0xf],
                               kHex[(unit >> 4) & 0xf],
                               kHex[unit & 0xf]};
        out.append(escape, sizeof escape);
    };
    out.append('"');
    qsizetype i = 0;
    while (i < text.size()) {
        // A run of characters that go as they are: ASCII copied, the rest as UTF-8 in one step.
        qsizetype end = i;
        bool ascii = true;
        while (end < text.size()) {
            const char16_t unit = text[end].unicode();
            if (plainAscii(unit)) {
                ++end;
            } else if (unit >= 0x80 && !QChar::isSurrogate(unit)) {
                ascii = false;
                ++end;
            } else if (QChar::isHighSurrogate(unit) && end + 1 < text.size() &&
                       text[end + 1].isLowSurrogate()) {
                ascii = false;
                // Both halves of a pair are taken together, so a run never ends between them and
                // toUtf8 sees whole characters.
                end += 2;
            } else {
                break;
            }
        }
        if (end > i) {
            if (ascii) {
                const qsizetype at = out.size();
                // Growing once and filling in place spares a temporary string for the common ASCII
                // case.
                out.resize(at + (end - i));
                char* to = out.data() + at;
                for (qsizetype k = i; k < end; ++k) {
                    *to++ = static_cast<char>(text[k].unicode());
                }
            } else {
                out.append(text.sliced(i, end - i).toUtf8());
            }
            i = end;
            continue;
        }
        // Here the unit at i stopped the run at once; stepping past it guarantees that the loop
        // moves on.
        const char16_t unit = text[i++].unicode();
        switch (unit) {
            case u'"':
                out.append("\\\"");
                break;
            case u'\\':
                out.append("\\\\");
                break;
            case u'\n':
                out.append("\\n");
                break;
            case u'\r':
                out.append("\\r");
                break;
            case u'\t':
                out.append("\\t");
                break;
            case u'\b':
            case u'\f':
                if (escapes == Escapes::Short) {
                    out.append(unit == u'\b' ? "\\b" : "\\f");
                } else {
                    unicodeEscape(unit);
                }
                break;
            default:
                unicodeEscape(unit);  // another control character, or half a surrogate pair
        }
    }
    out.append('"');
}

// Plain ASCII bytes are the same in Latin-1 and UTF-8 and can be copied. A byte such as 0xE9 takes
// two bytes in UTF-8, so any other text goes through QString.
void appendString(QByteArray& out, QLatin1String text, Escapes escapes) {
    if (plainAscii(std::string_view(text.data(), static_cast<std::size_t>(text.size())))) {
        out.append('"').append(text.data(), text.size()).append('"');
    } else {
        appendString(out, QString(text), escapes);
    }
}

QByteArray string(QStringView text, Escapes escapes) {
    QByteArray out;
    out.reserve(text.size() + 2);
    appendString(out, text, escapes);
    return out;
}

// JSON has no NaN or infinity, so these become null just like a missing value.
QByteArray number(std::optional<double> x) {
    if (!x || !std::isfinite(*x)) {
        return "null";
    }
    // QJsonValue keeps a whole double that fits as an integer, and writes it so (4e15 as
    // 4000000000000000, -0 as 0).
    if (*x == std::trunc(*x) && *x >= -9223372036854775808.0 && *x < 9223372036854775808.0) {
        return QByteArray::number(static_cast<qint64>(*x));
    }
    // The fewest digits that read back as the same double: 0.1 stays 0.1.
    return QByteArray::number(*x, 'g', QLocale::FloatingPointShortest);
}

// Digits count from the first significant one, and large values turn to exponent form: 1234.5 with
// 3 digits is 1.23e+03.
QByteArray significant(std::optional<double> x, int digits) {
    return x && std::isfinite(*x) ? QByteArray::number(*x, 'g', digits) : QByteArray("null");
}

// Trailing zeros are kept: 1.5 with 2 decimals is 1.50.
QByteArray fixed(std::optional<double> x, int decimals) {
    return x && std::isfinite(*x) ? QByteArray::number(*x, 'f', decimals) : QByteArray("null");
}

// Must run exactly once before each key or value. A value after a key gets no separator, since the
// key has already written it; the flag is cleared for the next member.
void Writer::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    Open& o = open_.back();
    // These two layouts break the line before the first member too; the others put nothing there.
    if (o.layout == Layout::Lines || o.layout == Layout::Indented) {
        out_.append(o.empty ? "\n" : ",\n").append(QByteArray(o.indent, ' '));
    } else if (!o.empty) {
        out_.append(o.layout == Layout::Spaced ? ", " : ",");
    }
    o.empty = false;
}

// The separator belongs to the outer container, so it is written before the new entry is pushed.
// Indented inside Indented goes from 4 to 8 spaces; a layout without a step keeps the outer
// indent. The outer indent is stored for the closing bracket.
Writer& Writer::open(char bracket, Layout layout) {
    beforeValue();
    const int outer = open_.empty() ? 0 : open_.back().indent;
    const int step = layout == Layout::Lines ? 2 : layout == Layout::Indented ? 4 : 0;
    open_.push_back({layout, outer + step, outer, true, bracket == '{' ? '}' : ']'});
    out_.append(bracket);
    return *this;
}

Writer& Writer::object(Layout layout) {
    return open('{', layout);
}

Writer& Writer::array(Layout layout) {
    return open('[', layout);
}

// Reopens a finished object so that more members can follow: {"a":1} contributes "a":1, and the
// next key then starts with a comma. The text must include both braces, as one character is cut
// from each end.
Writer& Writer::objectWith(QByteArrayView objectText) {
    object();
    const QByteArrayView members = objectText.trimmed().sliced(1).chopped(1).trimmed();
    out_.append(members);
    open_.back().empty = members.isEmpty();
    return *this;
}

Writer& Writer::end() {
    // A copy, because pop_back destroys the entry that is still needed for the bracket and indent.
    const Open o = open_.back();
    open_.pop_back();
    // An empty container closes on the same line under Lines, but on a new line under Indented.
    if ((o.layout == Layout::Lines && !o.empty) || o.layout == Layout::Indented) {
        out_.append('\n').append(QByteArray(o.outer, ' '));
    }
    out_.append(o.close);
    return *this;
}

// Needs an open container, whose layout decides the spacing after the colon.
Writer& Writer::key(std::string_view name) {
    beforeValue();
    // Names are nearly always plain ASCII literals: those go as they are, without a QString.
    if (plainAscii(name)) {
        out_.append('"').append(name.data(), static_cast<qsizetype>(name.size())).append('"');
    } else {
        appendString(out_, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                     escapes_);
    }
    out_.append(open_.back().layout == Layout::Compact ? ":" : ": ");
    afterKey_ = true;
    return *this;
}

Writer& Writer::text(QStringView value) {
    beforeValue();
    appendString(out_, value, escapes_);
    return *this;
}

Writer& Writer::text(QLatin1String value) {
    beforeValue();
    appendString(out_, value, escapes_);
    return *this;
}

// The scalar writers leave beforeValue to raw; calling it here as well would add a stray comma.
Writer& Writer::boolean(bool value) {
    return raw(value ? "true" : "false");
}

Writer& Writer::integer(qint64 value) {
    return raw(QByteArray::number(value));
}

Writer& Writer::unsignedInteger(quint64 value) {
    return raw(QByteArray::number(value));
}

Writer& Writer::null() {
    return raw("null");
}

// The text is inserted unchecked, so it must already be one complete JSON value.
Writer& Writer::raw(QByteArrayView json) {
    beforeValue();
    out_.append(json);
    return *this;
}

}  // namespace quvo::json
