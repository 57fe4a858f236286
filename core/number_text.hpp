// Numbers read from outside text: a typed time's hour, a stored local hour.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dw {

// An optional '+', then decimal digits only, within 32 bits; anything else is none.
inline std::optional<std::uint32_t> read_u32_text(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || p != end) return std::nullopt;
    return value;
}

}  // namespace dw
