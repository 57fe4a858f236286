// Pairing: POST /v1/pair/start and GET /v1/pair/poll over the store's pairings, the
// browser page at pair_url with its Approve button, and the control operations.
#include <array>
#include <string>

#include "core/time.hpp"
#include "core/unicode.hpp"
#include "testpeer/control_json.hpp"
#include "testpeer/pairing_control.hpp"
#include "testpeer/routes.hpp"

namespace dw::testpeer {

namespace {

constexpr std::string_view kPagePrefix = "/pair/";

constexpr const char* kPairingSchema = R"sql(
CREATE TABLE IF NOT EXISTS pairing_settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    poll_interval_secs INTEGER NOT NULL,
    ttl_secs INTEGER NOT NULL
);
)sql";

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// The pair-start request: three required strings, other keys skipped.
std::optional<DeviceInfo> read_start_request(const json::Value& body, httplib::Response& res) {
    static constexpr std::array<std::string_view, 3> names{"platform", "device_name", "app_version"};
    DeviceInfo info;
    std::vector<bool> seen;
    auto err = json::read_fields(
        body, "a pair-start request", names,
        [&](std::size_t i, const json::Value& v) -> std::optional<json::JsonError> {
            auto s = json::read_string(v);
            if (!s) return s.error();
            (i == 0 ? info.platform : i == 1 ? info.name : info.app_version) = std::move(*s);
            return std::nullopt;
        },
        seen);
    if (!err) err = json::first_missing(body, names, seen, names.size());
    if (err) {
        reply_error(res, 400, err->to_string());
        return std::nullopt;
    }
    // What the client sends: its one platform, its device name, its version.
    const char* refused = nullptr;
    if (info.platform != "windows") refused = "platform must be \"windows\"";
    else if (!is_device_name(info.name)) refused = "Invalid device name";
    else if (trim_white_space(info.app_version).empty()) refused = "Invalid app version";
    if (refused) {
        reply_error(res, 400, refused);
        return std::nullopt;
    }
    return info;
}

bool past(const std::string& rfc3339) {
    auto at = parse_rfc3339(rfc3339);
    auto now = parse_rfc3339(now_rfc3339());
    return at && now && !(*now < *at);
}

json::Ordered poll_reply(std::string_view status, const std::optional<LinkCredentials>& link = std::nullopt) {
    json::Ordered out = json::Ordered::object();
    out["status"] = std::string(status);
    out["device_id"] = optional_text(link ? std::optional(link->device.device_id) : std::nullopt);
    out["device_token"] = optional_text(link ? std::optional(link->device.device_token) : std::nullopt);
    out["session_jwt"] = optional_text(link ? std::optional(link->session.session_jwt) : std::nullopt);
    out["refresh_token"] = optional_text(link ? std::optional(link->session.refresh_token) : std::nullopt);
    return out;
}

void serve_poll(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto token = req.bearer();
    if (!token) return reply_error(res, 401, "missing bearer token");
    auto found = store.pairing_by_poll_token(*token);
    if (!store_ok(found, res)) return;
    if (!*found) return reply_error(res, 401, "unknown poll token");
    Pairing& pairing = **found;

    if (pairing.status == "pending" && past(pairing.expires_at)) {
        if (!store_ok(store.set_pairing_status(pairing.code, "expired"), res)) return;
        pairing.status = "expired";
    }
    if (pairing.status == "approved") {
        // The first poll after the approval takes the credentials; later ones see "claimed".
        auto link = store.claim_pairing(pairing.code);
        if (!store_ok(link, res)) return;
        return reply_json(res, 200, *link ? poll_reply("approved", *link) : poll_reply("claimed"));
    }
    reply_json(res, 200, poll_reply(pairing.status));
}

void serve_page(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto found = store.pairing(req.params.at(0));
    if (!store_ok(found, res)) return;
    if (!*found) {
        res.status = 404;
        return res.set_content("<!doctype html><title>Not found</title><p>No such pairing.</p>", "text/html");
    }
    const Pairing& p = **found;
    const std::string code = html_escape(p.code);
    std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Link this computer</title></head><body>"
                       "<h1>Link this computer</h1><p>Device: <b>" +
                       html_escape(p.device.name) + "</b> (" + html_escape(p.device.platform) + ", " +
                       html_escape(p.device.app_version) + ")</p><p>Pairing " + code + ": <b>" +
                       html_escape(p.status) + "</b></p>";
    if (p.status == "pending") {
        page += "<form method=\"post\" action=\"" + std::string(kPagePrefix) + code +
                "/approve\"><label>Account id (blank: a new account) <input name=\"account_id\"></label> "
                "<button type=\"submit\">Approve</button></form>";
    }
    page += "</body></html>";
    res.status = 200;
    res.set_content(page, "text/html; charset=utf-8");
}

std::optional<AccountId> parse_account(const std::string& text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

// One field of an application/x-www-form-urlencoded body.
std::string form_field(std::string_view body, std::string_view name) {
    while (!body.empty()) {
        const auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
        const auto eq = pair.find('=');
        if (pair.substr(0, eq) != name) continue;
        std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        for (char& c : value)
            if (c == '+') c = ' ';
        return percent_decode(value);
    }
    return {};
}

void serve_page_approval(const RouteRequest& req, httplib::Response& res, Store& store) {
    const std::string wanted = form_field(req.body(), "account_id");
    std::optional<AccountId> account;
    if (!wanted.empty()) {
        account = parse_account(wanted);
        if (!account) {
            res.status = 400;
            return res.set_content("<!doctype html><p>The account id must be a number.</p>", "text/html");
        }
    }
    auto approved = approve_pending_pairing(store, req.params.at(0), account);
    if (!approved) {
        res.status = 400;
        return res.set_content("<!doctype html><p>" + html_escape(approved.error()) + "</p>", "text/html");
    }
    if (!*approved) {
        res.status = 409;
        return res.set_content("<!doctype html><p>This pairing is no longer waiting for approval.</p>", "text/html");
    }
    res.status = 200;
    res.set_content("<!doctype html><p>Approved for account " + std::to_string(**approved) +
                        ". You can go back to Duskwatch.</p>",
                    "text/html; charset=utf-8");
}

}  // namespace

Expected<PairingSettings, std::string> pairing_settings(Store& store) {
    return store.with_db([](Database& db) {
        PairingSettings out;
        auto st = db.prepare("SELECT poll_interval_secs, ttl_secs FROM pairing_settings WHERE id = 1");
        if (st.step()) out = PairingSettings{st.integer(0), st.integer(1)};
        return out;
    });
}

Expected<void, std::string> set_pairing_settings(Store& store, const PairingSettings& settings) {
    return store.with_db([&](Database& db) {
        db.prepare(
              "INSERT INTO pairing_settings (id, poll_interval_secs, ttl_secs) VALUES (1, ?1, ?2) "
              "ON CONFLICT(id) DO UPDATE SET poll_interval_secs = excluded.poll_interval_secs, "
              "ttl_secs = excluded.ttl_secs")
            .bind(1, settings.poll_interval_secs)
            .bind(2, settings.ttl_secs)
            .run();
    });
}

Expected<std::optional<AccountId>, std::string> approve_pending_pairing(Store& store, std::string_view code,
                                                                        std::optional<AccountId> account,
                                                                        const Profile& profile) {
    auto pairing = store.pairing(code);
    if (!pairing) return unexpected(pairing.error());
    if (!*pairing || (**pairing).status != "pending") return std::optional<AccountId>{};
    if (account) {
        auto known = store.profile(*account);
        if (!known) return unexpected(known.error());
        if (!*known) return unexpected("no account " + std::to_string(*account));
    } else {
        auto created = store.create_account(profile);
        if (!created) return unexpected(created.error());
        account = *created;
    }
    auto approved = store.approve_pairing(code, *account);
    if (!approved) return unexpected(approved.error());
    if (!*approved) return std::optional<AccountId>{};
    return account;
}

Expected<bool, std::string> expire_pending_pairing(Store& store, std::string_view code) {
    return store.with_db([&](Database& db) {
        db.prepare("UPDATE pairings SET status = 'expired' WHERE code = ?1 AND status = 'pending'").bind(1, code).run();
        return db.changes() > 0;
    });
}

std::optional<std::string> pairing_code_from_url(std::string_view pair_url) {
    const auto at = pair_url.find(kPagePrefix);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view code = pair_url.substr(at + kPagePrefix.size());
    code = code.substr(0, code.find_first_of("/?#"));
    if (code.empty()) return std::nullopt;
    return percent_decode(code);
}

void register_pairing_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    // Cannot fail on a working database; if it did, the routes would answer 500.
    (void)store.ensure_schema(kPairingSchema);

    ctx.api.add("POST", "/v1/pair/start", [&store](const RouteRequest& req, httplib::Response& res) {
        auto body = read_json_body(req, res);
        if (!body) return;
        auto device = read_start_request(*body, res);
        if (!device) return;
        auto settings = pairing_settings(store);
        if (!store_ok(settings, res)) return;
        auto ticket = store.create_pairing(*device, settings->ttl_secs);
        if (!store_ok(ticket, res)) return;
        // The peer listens on 127.0.0.1 only; the Host header is not trusted for the link.
        json::Ordered reply = json::Ordered::object();
        reply["code"] = ticket->code;
        reply["poll_token"] = ticket->poll_token;
        reply["pair_url"] = "http://127.0.0.1:" + std::to_string(req.http.local_port) + std::string(kPagePrefix) +
                            ticket->code;
        reply["expires_at"] = ticket->expires_at;
        reply["poll_interval_secs"] = settings->poll_interval_secs;
        reply_json(res, 200, reply);
    });

    ctx.api.add("GET", "/v1/pair/poll",
                [&store](const RouteRequest& req, httplib::Response& res) { serve_poll(req, res, store); });

    ctx.api.add("GET", "/pair/([^/]+)",
                [&store](const RouteRequest& req, httplib::Response& res) { serve_page(req, res, store); });
    ctx.api.add("POST", "/pair/([^/]+)/approve",
                [&store](const RouteRequest& req, httplib::Response& res) { serve_page_approval(req, res, store); });

    // Control: PUT /pairing-settings {"poll_interval_secs", "ttl_secs"};
    // POST /pairings/{code}/approve {"account_id"?, profile keys}; POST /pairings/{code}/expire.
    ctx.control.add("PUT", "/pairing-settings", [&store](const RouteRequest& req, httplib::Response& res) {
        auto body = parse_control_body(req.body());
        if (body.is_discarded() || !body.is_object()) return reply_error(res, 400, "body must be a JSON object");
        try {
            PairingSettings s;
            s.poll_interval_secs = body.value("poll_interval_secs", s.poll_interval_secs);
            s.ttl_secs = body.value("ttl_secs", s.ttl_secs);
            if (s.poll_interval_secs < 0) return reply_error(res, 400, "poll_interval_secs must not be negative");
            if (!store_ok(set_pairing_settings(store, s), res)) return;
            res.status = 204;
        } catch (const nlohmann::json::exception& e) {
            reply_error(res, 400, e.what());
        }
    });
    ctx.control.add("POST", "/pairings/([^/]+)/approve", [&store](const RouteRequest& req, httplib::Response& res) {
        auto body = parse_control_body(req.body());
        if (body.is_discarded() || !body.is_object()) return reply_error(res, 400, "body must be a JSON object");
        try {
            std::optional<AccountId> account;
            if (body.contains("account_id")) account = body.at("account_id").get<AccountId>();
            auto approved = approve_pending_pairing(store, req.params.at(0), account, profile_from_json(body));
            if (!approved) return reply_error(res, 404, approved.error());
            if (!*approved) return reply_error(res, 404, "no such pending pairing");
            reply_json(res, 200, json::Ordered{{"account_id", **approved}});
        } catch (const nlohmann::json::exception& e) {
            reply_error(res, 400, e.what());
        }
    });
    ctx.control.add("POST", "/pairings/([^/]+)/expire", [&store](const RouteRequest& req, httplib::Response& res) {
        auto expired = expire_pending_pairing(store, req.params.at(0));
        if (!store_ok(expired, res)) return;
        if (!*expired) return reply_error(res, 404, "no such pending pairing");
        res.status = 204;
    });
}

}  // namespace dw::testpeer
