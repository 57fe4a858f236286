#include "desktop/server/session.hpp"

#include <array>

#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"

namespace dw {

Expected<RefreshTokenResponse, json::JsonError> read_refresh_token_response(const json::Value& v) {
    static constexpr std::array<std::string_view, 1> names{"session_jwt"};
    RefreshTokenResponse out;
    if (v.is_array()) {
        if (v.items.size() != 1) return unexpected(json::invalid_length(v, v.items.size(), "struct RefreshTokenResponse with 1 element"));
        auto s = json::read_string(v.items[0]);
        if (!s) return unexpected(s.error());
        out.session_jwt = std::move(*s);
        return out;
    }
    std::vector<bool> seen;
    auto err = json::read_fields(
        v, "struct RefreshTokenResponse", names,
        [&](std::size_t, const json::Value& field) -> std::optional<json::JsonError> {
            auto s = json::read_string(field);
            if (!s) return s.error();
            out.session_jwt = std::move(*s);
            return std::nullopt;
        },
        seen);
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
