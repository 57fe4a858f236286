#include "core/diagnostic_text.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/unicode.hpp"

namespace dw {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string one_line(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 32);
    std::string piece;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text.substr(i));
        piece.clear();
        if (!step.valid) {
            for (std::size_t k = 0; k < step.length; ++k)
                piece += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
        } else if (!is_control(step.value)) {
            piece.assign(text.substr(i, step.length));
        } else if (step.value == '\n') {
            piece = "\\n";
        } else if (step.value == '\r') {
            piece = "\\r";
        } else if (step.value == '\t') {
            piece = "\\t";
        } else if (step.value < 0x80) {
            piece = fmt::format("\\x{:02x}", static_cast<unsigned>(step.value));
        } else {
            piece = fmt::format("\\u{:04x}", static_cast<unsigned>(step.value));
        }
        // Whole characters and whole escapes only.
        if (out.size() + piece.size() > limit) {
            out += fmt::format(" [cut, {} bytes]", text.size());
            return out;
        }
        out += piece;
        i += step.length;
    }
    return out;
}

}  // namespace dw
