#include "core/diagnostic_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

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
    std::string part;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = decode_utf8(text.substr(i));
        part.clear();
        if (!step.valid) {
            for (std::size_t k = 0; k < step.length; ++k)
                part += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i + k]));
        } else if (!is_control(step.value)) {
            part.assign(text.substr(i, step.length));
        } else if (step.value == '\n') {
            part = "\\n";
        } else if (step.value == '\r') {
            part = "\\r";
        } else if (step.value == '\t') {
            part = "\\t";
        } else if (step.value < 0x80) {
            part = fmt::format("\\x{:02x}", static_cast<unsigned>(step.value));
        } else {
            part = fmt::format("\\u{:04x}", static_cast<unsigned>(step.value));
        }
        // Whole characters and whole escapes only.
        if (out.size() + part.size() > limit) {
            out += fmt::format(" [cut, {} bytes]", text.size());
            return out;
        }
        out += part;
        i += step.length;
    }
    return out;
}

std::string echoed_name(std::string_view name) {
    if (name.size() > kMaxEchoedNameBytes) {
        std::size_t cut = kMaxEchoedNameBytes;
        // Back off continuation bytes so that no character is split.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    return one_line(name, std::numeric_limits<std::size_t>::max());
}

}  // namespace dw
