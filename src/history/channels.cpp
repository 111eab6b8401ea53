#include "history/channels.hpp"

#include <charconv>
#include <cmath>

namespace quvo::history {

QString valueText(float value) {
    if (std::isnan(value)) {
        return {};
    }
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

}  // namespace quvo::history
