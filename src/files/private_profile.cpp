#include "files/private_profile.hpp"

#include "files/atomic_file.hpp"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <string>

namespace quvo::profile {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Some editors put a UTF-8 byte-order mark before the first line; it is not part of its text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char ch) {
    return ch == ' ' || ch == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char asciiLower(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Section and key names are the program's own ASCII constants; letter case does not matter.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

enum class LineKind { Other, Section, Key };

// One line of the file as offsets into its bytes, so that a write can splice without touching
// any other byte.
struct Line {
    std::size_t end = 0;   // end of the line's text (before CR LF or LF)
    std::size_t next = 0;  // start of the following line
    LineKind kind = LineKind::Other;
    std::string_view name;       // section or key name, blanks trimmed
    std::size_t valueBegin = 0;  // keys: first byte after "="
};

// The line that starts at `begin`.
Line lineAt(std::string_view bytes, std::size_t begin) {
    Line line;
    const std::size_t lf = bytes.find('\n', begin);
    line.end = lf == std::string_view::npos ? bytes.size() : lf;
    line.next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    if (line.end > begin && bytes[line.end - 1] == '\r') {
        --line.end;
    }
    const std::string_view text = bytes.substr(begin, line.end - begin);
    const std::string_view trimmed = trimBlanks(text);
    if (trimmed.starts_with('[')) {
        const std::size_t close = trimmed.find(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(trimmed.substr(1, close - 1));
        }
    } else if (!trimmed.starts_with(';') && !trimmed.starts_with('#')) {
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = trimBlanks(text.substr(0, equals));
            line.valueBegin = begin + equals + 1;
        }
    }
    return line;
}

// Where a section and a key stand; the first section of that name counts. No line is kept.
struct Lookup {
    std::optional<Line> header;   // the section's header line
    std::optional<Line> key;      // the key's line
    std::optional<Line> lastKey;  // last key line of the section
};

Lookup locate(std::string_view bytes, std::string_view section, std::string_view key) {
    Lookup found;
    std::size_t begin = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    while (begin < bytes.size()) {
        const Line line = lineAt(bytes, begin);
        begin = line.next;
        if (line.kind == LineKind::Section) {
            if (found.header) {
                break;  // the section ends at the next header
            }
            if (sameName(line.name, section)) {
                found.header = line;
            }
        } else if (found.header && line.kind == LineKind::Key) {
            found.lastKey = line;
            if (!found.key && sameName(line.name, key)) {
                found.key = line;
            }
        }
    }
    return found;
}

// The whole file; nothing when it is missing or cannot be read (a directory, for one).
std::optional<std::string> readWhole(const QString& path, QString* error = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    // Straight into the string: one copy of the file in memory, whatever its size.
    std::string bytes(static_cast<std::size_t>(std::max<qint64>(file.size(), 0)), '\0');
    const qint64 got = file.read(bytes.data(), static_cast<qint64>(bytes.size()));
    if (got < 0 || file.error() != QFileDevice::NoError) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    if (!file.atEnd()) {
        const QByteArray rest = file.readAll();  // grew while being read
        bytes.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    }
    return bytes;
}

bool saveWhole(const QString& path, const std::string& bytes, QString* error) {
    WriteOutcome outcome = replaceFileAtomically(
        path, QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!outcome.written && error != nullptr) {
        *error = std::move(outcome.error);
    }
    return outcome.written;
}

// What must stand before a line added at `at` so that it starts a line of its own.
std::string_view breakBefore(const std::string& bytes, std::size_t at) {
    if (at == 0 || bytes[at - 1] == '\n') {
        return {};
    }
    return bytes[at - 1] == '\r' ? std::string_view("\n") : kLineEnd;
}

}  // namespace

Text readString(const QString& path, std::string_view section, std::string_view key) {
    const std::optional<std::string> bytes = readWhole(path);
    if (!bytes) {
        return {};
    }
    const Lookup found = locate(*bytes, section, key);
    if (!found.key) {
        return {};
    }
    const Line& line = *found.key;
    std::string_view value(*bytes);
    value = value.substr(line.valueBegin, line.end - line.valueBegin);
    // A CR inside a line (a file from an old Mac, a hand edit) ends the value as a write would
    // cut it: every reader of a value (a log record, above all) gets one line.
    value = value.substr(0, value.find('\r'));
    return Text(value.substr(0, kMaxValueBytes));
}

bool writeString(const QString& path, std::string_view section, std::string_view key,
                 std::string_view value, QString* error) {
    // Typed text must not be able to add lines or sections to the file.
    value = value.substr(0, value.find_first_of("\r\n"));

    std::string bytes;
    if (QFileInfo::exists(path)) {
        std::optional<std::string> old = readWhole(path, error);
        if (!old) {
            return false;  // never replace what could not be read
        }
        bytes = std::move(*old);
    }

    const Lookup found = locate(bytes, section, key);
    if (found.key) {
        // Only the value changes; the key's spelling, its blanks and the line end stay.
        const Line& line = *found.key;
        if (std::string_view(bytes).substr(line.valueBegin, line.end - line.valueBegin) == value) {
            return true;  // the file holds it already: replacing it would write the same bytes
        }
        bytes.replace(line.valueBegin, line.end - line.valueBegin, value);
    } else {
        std::string added;
        std::size_t at = bytes.size();
        if (found.header) {
            // After the section's last key, so that blank lines and comments that close the
            // section stay between it and the next one.
            at = found.lastKey.value_or(*found.header).next;
        } else {
            added.append("[").append(section).append("]").append(kLineEnd);
        }
        added.append(key).append("=").append(value).append(kLineEnd);
        added.insert(0, breakBefore(bytes, at));  // the file may end without a line end
        bytes.insert(at, added);
    }
    return saveWhole(path, bytes, error);
}

}  // namespace quvo::profile
