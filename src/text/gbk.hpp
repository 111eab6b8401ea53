#pragma once
// Conversion between the program's GBK byte texts and Qt's strings, used only at the widget edge
// (and for file names).

#include <QString>
#include <string_view>

#include "text/numeric_text.hpp"

namespace quvo {

QString fromGbk(std::string_view bytes);
Text toGbk(const QString& text);

}  // namespace quvo

namespace quvo {
// The program's own fixed texts are written in UTF-8 source; this gives their GBK bytes.
inline Text gbkFromUtf8(const char* utf8) {
    return toGbk(QString::fromUtf8(utf8));
}
}  // namespace quvo
