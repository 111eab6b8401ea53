#include "history/draw/channels.hpp"

#include <charconv>
#include <cmath>

#include "run/run_result.hpp"

namespace quvo::history {

void appendValueText(std::string& out, float value, std::uint8_t decimals) {
    if (std::isnan(value)) {
        return;
    }
    // Fixed notation, as the day's file writes its numbers ("0.0001", never "1e-04"); room for
    // the widest float there is with the most decimals a field can have.
    std::array<char, 128> buffer{};
    const auto result = decimals == kShortestDigits
                            ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed)
                            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, static_cast<int>(decimals));
    out.append(buffer.data(), result.ptr);
}

QString valueText(float value, std::uint8_t decimals) {
    std::string text;
    appendValueText(text, value, decimals);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString figureText(double value, int decimals) {
    if (std::isnan(value)) {
        return QStringLiteral("\u2013");
    }
    if (decimals < 0) {
        return QString::number(value, 'g', 6);
    }
    // No "-0.00" for a difference that rounds to nothing.
    return QString::number(run::roundedAsPrinted(value, decimals) == 0 ? 0.0 : value, 'f',
                           decimals);
}

}  // namespace quvo::history
