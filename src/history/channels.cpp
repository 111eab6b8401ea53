#include "history/channels.hpp"

#include <charconv>
#include <cmath>

namespace quvo::history {

void appendValueText(std::string& out, float value) {
    if (std::isnan(value)) {
        return;
    }
    // Fixed notation, as the day's file writes its numbers ("0.0001", never "1e-04"); room for
    // the widest float there is.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
}

QString valueText(float value) {
    std::string text;
    appendValueText(text, value);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quvo::history
