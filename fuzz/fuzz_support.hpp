#pragma once
// Shared by the fuzz targets: a broken rule aborts with its name and the text that broke it, so
// libFuzzer keeps the input that did it.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quvo::fuzz {

inline void require(bool holds, const char* rule, std::string_view text = {}) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "broken rule: %s\n  text: \"", rule);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", byte);
        }
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

}  // namespace quvo::fuzz
