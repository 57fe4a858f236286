// Writing JSON: compact or pretty text that never throws on outside text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

}  // namespace dw::json
