// The control interface over HTTP, for local runs: accounts and tokens, faults and the
// request log. Paths here are relative to the control prefix.
#include <chrono>

#include "testpeer/control_json.hpp"
#include "testpeer/routes.hpp"

namespace dw::testpeer {

namespace {

using Json = nlohmann::json;

// Control bodies are our own tool's input: read leniently, but a wrong type is a 400.
RouteHandler with_body(std::function<void(const RouteRequest&, const Json&, httplib::Response&)> handler) {
    return [handler = std::move(handler)](const RouteRequest& req, httplib::Response& res) {
        Json body = parse_control_body(req.body());
        if (body.is_discarded() || !body.is_object()) return reply_error(res, 400, "body must be a JSON object");
        try {
            handler(req, body, res);
        } catch (const Json::exception& e) {
            reply_error(res, 400, e.what());
        }
    };
}

void found_or_404(const Expected<bool, std::string>& found, httplib::Response& res, std::string_view what) {
    if (!store_ok(found, res)) return;
    if (!*found) return reply_error(res, 404, std::string("no such ") + std::string(what));
    res.status = 204;
}

}  // namespace

void register_control_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    FaultScript& faults = ctx.faults;
    RequestLog& log = ctx.log;
    RouteTable& c = ctx.control;

    c.add("POST", "/accounts", with_body([&store](const RouteRequest&, const Json& body, httplib::Response& res) {
              auto account = store.create_account(profile_from_json(body));
              if (!store_ok(account, res)) return;
              reply_json(res, 201, json::Ordered{{"account_id", *account}});
          }));

    c.add("PUT", "/accounts/([0-9]+)/profile",
          with_body([&store](const RouteRequest& req, const Json& body, httplib::Response& res) {
              auto account = account_param(req);
              if (!account) return reply_error(res, 404, "no such account");
              found_or_404(store.set_profile(*account, profile_from_json(body)), res, "account");
          }));

    c.add("POST", "/accounts/([0-9]+)/sessions", [&store](const RouteRequest& req, httplib::Response& res) {
        auto account = account_param(req);
        if (!account) return reply_error(res, 404, "no such account");
        auto tokens = store.issue_session(*account);
        if (!tokens) return reply_error(res, 404, tokens.error());
        reply_json(res, 201, session_to_json(*tokens));
    });

    c.add("POST", "/accounts/([0-9]+)/devices",
          with_body([&store](const RouteRequest& req, const Json& body, httplib::Response& res) {
              auto account = account_param(req);
              if (!account) return reply_error(res, 404, "no such account");
              auto tokens = store.issue_device(*account, device_info_from_json(body));
              if (!tokens) return reply_error(res, 404, tokens.error());
              reply_json(res, 201, device_to_json(*tokens));
          }));

    c.add("POST", "/sessions/expire", with_body([&store](const RouteRequest&, const Json& body, httplib::Response& res) {
              found_or_404(store.expire_session(body.at("session_jwt").get<std::string>()), res, "session token");
          }));

    c.add("POST", "/refresh-tokens/revoke",
          with_body([&store](const RouteRequest&, const Json& body, httplib::Response& res) {
              found_or_404(store.revoke_refresh_token(body.at("refresh_token").get<std::string>()), res,
                           "refresh token");
          }));

    c.add("POST", "/devices/([^/]+)/revoke", [&store](const RouteRequest& req, httplib::Response& res) {
        found_or_404(store.revoke_device(req.params.at(0)), res, "device");
    });

    c.add("POST", "/faults", with_body([&faults](const RouteRequest&, const Json& body, httplib::Response& res) {
              faults.add(fault_from_json(body));
              res.status = 204;
          }));
    c.add("DELETE", "/faults", [&faults](const RouteRequest&, httplib::Response& res) {
        faults.clear();
        res.status = 204;
    });

    c.add("GET", "/requests", [&log](const RouteRequest&, httplib::Response& res) {
        reply_json(res, 200, requests_to_json(log.all()));
    });
    c.add("DELETE", "/requests", [&log](const RouteRequest&, httplib::Response& res) {
        log.clear();
        res.status = 204;
    });
}

}  // namespace dw::testpeer
