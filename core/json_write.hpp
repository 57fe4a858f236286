// Writing JSON: compact or pretty text that never throws on outside text.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dw::json {

// Keys in insertion (field) order.
using Ordered = nlohmann::ordered_json;
// Keys in ascending byte order (event payloads, grace_state.json).
using Sorted = nlohmann::json;

// Compact text; ill-formed UTF-8 inside strings becomes U+FFFD instead of throwing.
template <class J>
std::string dump_compact(const J& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Two-space indented text.
template <class J>
std::string dump_pretty(const J& j) {
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Appends `text` as a JSON string: plain ASCII as it is, anything else through the
// writer above (escapes, U+FFFD for ill-formed UTF-8). For replies written by hand.
inline void append_string(std::string& out, std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
            out += dump_compact(Sorted(std::string(text)));
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

// A JSON string, or null for none.
inline void append_optional_string(std::string& out, const std::optional<std::string>& text) {
    if (text) {
        append_string(out, *text);
    } else {
        out += "null";
    }
}

// An unsigned integer in decimal.
inline void append_uint(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

}  // namespace dw::json
