// Profile: GET /v1/me and PATCH /v1/me/settings over the store's profile facts.
#include <array>

#include "testpeer/routes.hpp"

namespace dw::testpeer {

namespace {

json::Ordered me_reply(const Profile& p) {
    json::Ordered out = json::Ordered::object();
    out["handle"] = optional_text(p.handle);
    out["wall_rest_opt_in"] = p.wall_rest_opt_in;
    out["streak"] = json::Ordered{{"current_days", p.streak_current_days}};
    if (p.latest_fall) {
        out["latest_fall"] = json::Ordered{{"id", p.latest_fall->id}, {"occurred_at", p.latest_fall->occurred_at}};
    } else {
        out["latest_fall"] = nullptr;
    }
    return out;
}

// {"wall_rest_opt_in": bool|null, "wall_blotter_opt_in": bool|null}; null or absent
// leaves a setting as it is.
std::optional<std::optional<bool>> read_opt_in(const json::Value& body, httplib::Response& res) {
    static constexpr std::array<std::string_view, 2> names{"wall_rest_opt_in", "wall_blotter_opt_in"};
    std::optional<bool> rest;
    std::vector<bool> seen;
    auto err = json::read_fields(
        body, "a settings update", names,
        [&](std::size_t i, const json::Value& v) -> std::optional<json::JsonError> {
            if (v.is_null()) return std::nullopt;
            auto b = json::read_bool(v);
            if (!b) return b.error();
            if (i == 0) rest = *b;
            return std::nullopt;
        },
        seen);
    if (err) {
        reply_error(res, 400, err->to_string());
        return std::nullopt;
    }
    return rest;
}

}  // namespace

void register_profile_routes(RouteContext& ctx) {
    Store& store = ctx.store;

    ctx.api.add("GET", "/v1/me", [&store](const RouteRequest& req, httplib::Response& res) {
        auto account = require_session(req, res, store);
        if (!account) return;
        auto profile = store.profile(*account);
        if (!store_ok(profile, res)) return;
        if (!*profile) return reply_error(res, 404, "no such account");
        reply_json(res, 200, me_reply(**profile));
    });

    ctx.api.add("PATCH", "/v1/me/settings", [&store](const RouteRequest& req, httplib::Response& res) {
        auto account = require_session(req, res, store);
        if (!account) return;
        auto body = read_json_body(req, res);
        if (!body) return;
        auto rest = read_opt_in(*body, res);
        if (!rest) return;
        auto profile = store.profile(*account);
        if (!store_ok(profile, res)) return;
        if (!*profile) return reply_error(res, 404, "no such account");
        Profile updated = **profile;
        if (*rest) {
            updated.wall_rest_opt_in = **rest;
            if (!store_ok(store.set_profile(*account, updated), res)) return;
        }
        reply_json(res, 200, json::Ordered{{"wall_rest_opt_in", updated.wall_rest_opt_in}});
    });
}

}  // namespace dw::testpeer
