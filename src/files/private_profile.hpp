#pragma once
// A private-profile (INI) file, read and written one key at a time. Nothing is cached: every read
// goes to the file. A write keeps every other line byte for byte and replaces the file in one step
// (a temporary file renamed over it), so an interruption never leaves it half written.

#include <QString>
#include <string_view>

#include "text/numeric_text.hpp"

namespace quvo::profile {

// Longest value a read returns, in bytes.
inline constexpr std::size_t kMaxValueBytes = 10239;

// The value of `key` in `section`; "" for a missing file, section or key (and for a directory of
// that name). Section and key names match without regard to ASCII letter case, blanks around them
// do not count, and the first section and key of a name win; the value's bytes are returned as
// they stand, up to the line's first CR. LF and CR LF line ends read the same; lines starting with
// ";" or "#" are comments.
Text readString(const QString& path, std::string_view section, std::string_view key);

// Sets `key` in `section`, creating the file and the section when missing; a new key goes at the
// end of its section. A value is cut at its first CR or LF. Lines are written with CR LF; a key
// that holds the value already leaves the file untouched. False when the file could not be
// written, with `error` in the file system's words.
bool writeString(const QString& path, std::string_view section, std::string_view key,
                 std::string_view value, QString* error = nullptr);

}  // namespace quvo::profile
