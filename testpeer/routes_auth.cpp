// Session renewal: POST /v1/auth/refresh.
#include <array>

#include "testpeer/routes.hpp"

namespace dw::testpeer {

void register_auth_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    ctx.api.add("POST", "/v1/auth/refresh", [&store](const RouteRequest& req, httplib::Response& res) {
        auto body = read_json_body(req, res);
        if (!body) return;
        static constexpr std::array<std::string_view, 1> names{"refresh_token"};
        std::string refresh_token;
        std::vector<bool> seen;
        auto err = json::read_fields(
            *body, "a refresh request", names,
            [&](std::size_t, const json::Value& v) -> std::optional<json::JsonError> {
                auto s = json::read_string(v);
                if (!s) return s.error();
                // The client never refreshes with an empty token.
                if (s->empty()) return json::invalid_value(v, "a refresh token");
                refresh_token = std::move(*s);
                return std::nullopt;
            },
            seen);
        if (!err) err = json::first_missing(*body, names, seen, names.size());
        if (err) return reply_error(res, 400, err->to_string());

        auto session = store.refresh(refresh_token);
        if (!store_ok(session, res)) return;
        if (!*session) return reply_error(res, 401, "invalid or revoked refresh token");
        json::Ordered reply = json::Ordered::object();
        reply["session_jwt"] = **session;
        reply_json(res, 200, reply);
    });
}

}  // namespace dw::testpeer
