#include "desktop/server/session.hpp"

#include <array>

#include "desktop/server/header_text.hpp"
#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"

namespace dw {

namespace {

// An empty token would be sent as a bare "Bearer ", so it is no token at all.
std::optional<json::JsonError> read_session_token(const json::Value& v, std::string& out) {
    // Text with control characters would go into the Authorization header of every call.
    auto s = read_token_text(v);
    if (!s) return s.error();
    if (s->empty()) return json::invalid_value(v, "a session token");
    out = std::move(*s);
    return std::nullopt;
}

}  // namespace

Expected<RefreshTokenResponse, json::JsonError> read_refresh_token_response(const json::Value& v) {
    static constexpr std::array<std::string_view, 1> names{"session_jwt"};
    RefreshTokenResponse out;
    if (v.is_array()) {
        if (v.items.size() != 1) return unexpected(json::invalid_length(v, v.items.size(), "struct RefreshTokenResponse with 1 element"));
        if (auto err = read_session_token(v.items[0], out.session_jwt)) return unexpected(*err);
        return out;
    }
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct RefreshTokenResponse", names,
        [&](std::size_t, const json::Value& field) { return read_session_token(field, out.session_jwt); }, seen);
    if (err) return unexpected(*err);
    if (auto missing = json::first_missing(v, names, seen, names.size())) return unexpected(*missing);
    return out;
}

Expected<std::string, SyncError> refresh_session(HttpClient& client, std::string_view base_url,
                                                 std::string_view refresh_token) {
    auto request = api_request(HttpMethod::Post, base_url, "/v1/auth/refresh");
    json::Ordered body = json::Ordered::object();
    body["refresh_token"] = std::string(refresh_token);
    with_json_body(request, body);
    auto reply = request_record(client, request, read_refresh_token_response);
    if (!reply) return unexpected(std::move(reply).error());
    return std::move(reply->session_jwt);
}

}  // namespace dw
