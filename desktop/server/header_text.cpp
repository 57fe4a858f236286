#include "desktop/server/header_text.hpp"

#include <algorithm>

#include "core/diagnostic_text.hpp"

namespace dw {

namespace {

bool is_header_name_char(char c) {
    // The token characters of a field name.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

}  // namespace

bool is_plain_token_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

Expected<std::string, json::JsonError> read_token_text(const json::Value& v) {
    auto s = json::read_string(v);
    if (!s) return unexpected(s.error());
    // The text itself is not repeated: it may be a token, and the error may be printed.
    if (!is_plain_token_text(*s))
        return unexpected(v.error("invalid value: a string with characters no token holds, expected plain token text"));
    return std::move(*s);
}

Expected<std::optional<std::string>, json::JsonError> read_optional_token_text(const json::Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto s = read_token_text(v);
    if (!s) return unexpected(s.error());
    return std::optional<std::string>{std::move(*s)};
}

std::optional<std::string> unsendable_header(const HttpRequest& request) {
    for (const auto& header : request.headers) {
        if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_header_name_char))
            return "request header name " + one_line(header.name) + " is not a header name; not sent";
        if (std::any_of(header.value.begin(), header.value.end(), is_header_control))
            return "request header " + header.name + " holds a control character; not sent";
    }
    return std::nullopt;
}

}  // namespace dw
