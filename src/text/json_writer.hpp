#pragma once
// The one JSON writer of the programs: members in the order written, each document's escapes and
// number forms as its readers have always had them. Reading stays with QJsonDocument.
//
//   json::Writer w;
//   w.object().key("name").text(name).key("records").integer(7).end();
//   w.take()  // {"name":"...","records":7}

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <optional>
#include <string_view>

namespace quvo::json {

// How \b and \f are written: as QJsonDocument writes them (result files, the web server, MQTT's
// discovery), or as \u0008 and \u000c, as the events files and the recorder's lines have them.
// Both read back the same; the two stay so that no file changes under its readers.
enum class Escapes { Short, Unicode };

// A container's members: {"a":1,"b":2}, {"a": 1, "b": 2}, or one to a line, indented two spaces
// more than the line the container opens on (an empty one stays {} or []); or as
// QJsonDocument::Indented sets them out: four spaces more, and an empty one on two lines.
enum class Layout { Compact, Spaced, Lines, Indented };

// `text` as a JSON string, quotes included. Beyond '"', '\' and the control characters nothing is
// escaped: "/" and text beyond ASCII go as UTF-8; a lone surrogate as its \u escape.
void appendString(QByteArray& out, QStringView text, Escapes escapes = Escapes::Short);
void appendString(QByteArray& out, QLatin1String text, Escapes escapes = Escapes::Short);
QByteArray string(QStringView text, Escapes escapes = Escapes::Short);

// Numbers; each is null where there is none or it is not finite (JSON has no NaN).
// As QJsonDocument writes a double: a whole number in qint64 as an integer, others in the fewest
// digits that read back the same (0.30000000000000004, 1e+21).
QByteArray number(std::optional<double> x);
// printf's %.<digits>g: 15 figures for the events, 12 for the chart's points.
QByteArray significant(std::optional<double> x, int digits);
// A fixed count of decimals (rounded as QByteArray::number rounds).
QByteArray fixed(std::optional<double> x, int decimals);

class Writer {
  public:
    // Room for a record's line or an event's from the start, so it grows at most once or twice.
    explicit Writer(Escapes escapes = Escapes::Short) : escapes_(escapes) { out_.reserve(256); }

    Writer& object(Layout layout = Layout::Compact);
    Writer& array(Layout layout = Layout::Compact);
    // Ends the innermost open object or array.
    Writer& end();
    // Opens an object with the members of `objectText`, a whole object's JSON ("{...}"), to add
    // more to it.
    Writer& objectWith(QByteArrayView objectText);

    // A member's name, in an object; its value follows.
    Writer& key(std::string_view name);

    Writer& text(QStringView value);
    Writer& text(QLatin1String value);  // a time text, a word: no QString on the way
    Writer& boolean(bool value);
    Writer& integer(qint64 value);
    Writer& unsignedInteger(quint64 value);
    Writer& null();
    // A value that is JSON already (a readout's own digits, another document).
    Writer& raw(QByteArrayView json);

    const QByteArray& data() const { return out_; }
    QByteArray take() { return std::move(out_); }
    // The text and "\n", for a document that is a line or a file.
    QByteArray takeLine() {
        out_.append('\n');
        return std::move(out_);
    }

  private:
    struct Open {
        Layout layout;
        int indent;  // of the members' lines
        int outer;   // of the closing bracket's
        bool empty;
        char close;
    };
    void beforeValue();
    Writer& open(char bracket, Layout layout);

    Escapes escapes_;
    QByteArray out_;
    QVarLengthArray<Open, 8> open_;  // no allocation for the documents written here
    bool afterKey_ = false;
};

}  // namespace quvo::json
