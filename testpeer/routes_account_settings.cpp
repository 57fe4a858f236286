// Account settings: GET and PUT /v1/me/account-settings.
//
// Each account has one versioned settings record (version 0 and no settings until the
// first push). A push must name the version it was based on: another one is answered 409
// with the current state, and while a lock holds every push is answered 423. The
// allowances and paused nights are derived from the events the account's devices uploaded,
// in the zone the client names (the last one named, for a push).
#include "testpeer/routes_account_settings.hpp"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "core/account_settings.hpp"
#include "core/json_record.hpp"
#include "testpeer/routes.hpp"
#include "testpeer/routes_uploads.hpp"

namespace dw::testpeer {

namespace {

constexpr const char* kSettingsSchema = R"sql(
CREATE TABLE IF NOT EXISTS account_settings (
    account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
    version INTEGER NOT NULL DEFAULT 0,
    settings TEXT,
    locked_until TEXT,
    last_tz TEXT,
    updated_by_device TEXT,
    updated_at TEXT
);
)sql";

struct SettingsRow {
    std::int64_t version = 0;
    std::optional<std::string> settings;  // compact payload JSON
    std::optional<std::string> locked_until;
    std::optional<std::string> last_tz;
};

struct Allowances {
    std::string month_key;
    int overrides_remaining = kOverridesPerMonth;
    int pauses_remaining = kPausesPerMonth;
    std::vector<std::string> paused_nights;
};

date::year_month_day local_date(const date::time_zone* zone, Instant t) {
    const auto local = date::zoned_time<Nanos>(zone, t).get_local_time();
    return date::year_month_day(date::floor<date::days>(local));
}

std::string month_key(const date::year_month_day& d) {
    return fmt::format("{:04}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()));
}

std::string date_text(const date::year_month_day& d) {
    return fmt::format("{}-{:02}", month_key(d), static_cast<unsigned>(d.day()));
}

SettingsRow load_row(Database& db, AccountId account) {
    SettingsRow row;
    auto st = db.prepare("SELECT version, settings, locked_until, last_tz FROM account_settings WHERE account_id = ?1");
    st.bind(1, account);
    if (st.step()) row = SettingsRow{st.integer(0), st.optional_text(1), st.optional_text(2), st.optional_text(3)};
    return row;
}

bool lock_holds(const SettingsRow& row, Instant now) {
    if (!row.locked_until) return false;
    auto until = parse_rfc3339(*row.locked_until);
    return until && *until > now;
}

// What is left of this month's allowances in `zone`, and every paused night.
Expected<Allowances, std::string> allowances(Store& store, AccountId account, const date::time_zone* zone,
                                             Instant now) {
    Allowances out;
    out.month_key = month_key(local_date(zone, now));
    auto in_this_month = [&](const UploadedEvent& e) {
        auto t = parse_rfc3339(e.occurred_at);
        return t && month_key(local_date(zone, *t)) == out.month_key;
    };

    auto overrides = account_events_of_type(store, account, "override_used");
    if (!overrides) return unexpected(overrides.error());
    out.overrides_remaining -= static_cast<int>(std::count_if(overrides->begin(), overrides->end(), in_this_month));

    auto pauses = account_events_of_type(store, account, "pause_used");
    if (!pauses) return unexpected(pauses.error());
    out.pauses_remaining -= static_cast<int>(std::count_if(pauses->begin(), pauses->end(), in_this_month));

    std::set<std::string> nights;
    for (const auto& e : *pauses) {
        // The night the pause was for; the local date it was taken when it names none, in
        // the zone it was taken in (the zone named now only when that one is unknown).
        auto payload = nlohmann::json::parse(e.payload, nullptr, false);
        if (payload.is_object() && payload.contains("night") && payload["night"].is_string()) {
            nights.insert(payload["night"].get<std::string>());
        } else if (auto t = parse_rfc3339(e.occurred_at)) {
            const date::time_zone* taken_in = find_zone(e.local_tz);
            nights.insert(date_text(local_date(taken_in ? taken_in : zone, *t)));
        }
    }
    out.paused_nights.assign(nights.begin(), nights.end());
    out.overrides_remaining = std::max(out.overrides_remaining, 0);
    out.pauses_remaining = std::max(out.pauses_remaining, 0);
    return out;
}

json::Ordered state_json(const SettingsRow& row, const Allowances& a, Instant now) {
    json::Ordered j = json::Ordered::object();
    j["version"] = row.version;
    j["settings"] = row.settings ? json::Ordered::parse(*row.settings, nullptr, false) : json::Ordered(nullptr);
    j["month_key"] = a.month_key;
    j["overrides_remaining"] = a.overrides_remaining;
    j["pauses_remaining"] = a.pauses_remaining;
    j["paused_nights"] = json::Ordered::array();
    for (const auto& night : a.paused_nights) j["paused_nights"].push_back(night);
    j["locked_until"] = lock_holds(row, now) ? json::Ordered(*row.locked_until) : json::Ordered(nullptr);
    return j;
}

// The zone of the request's "tz", else the one last named, else UTC.
std::string zone_name(const RouteRequest& req, const SettingsRow& row) {
    if (req.http.has_param("tz")) return req.http.get_param_value("tz");
    return row.last_tz.value_or("UTC");
}

struct PushRequest {
    std::int64_t base_version = 0;
    AccountSettingsPayload settings;
    std::optional<std::string> device_id;
};

std::optional<json::JsonError> read_push(const json::Value& body, PushRequest& out) {
    static constexpr std::array<std::string_view, 3> names{"base_version", "settings", "device_id"};
    std::vector<bool> seen;
    auto err = json::read_fields(
        body, "struct AccountSettingsRequest", names,
        [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
            switch (i) {
                case 0: return json::assign(out.base_version, json::read_i64(f));
                case 1: return json::assign(out.settings, deserialize_account_settings(f));
                case 2: return json::assign(out.device_id, json::read_optional_string(f));
            }
            return std::nullopt;
        },
        seen);
    if (err) return err;
    return json::first_missing(body, names, seen, 2);
}

struct Reply {
    int status = 200;
    json::Ordered body;
};

void handle_get(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto account = require_session(req, res, store);
    if (!account) return;
    auto row = store.with_db([&](Database& db) { return load_row(db, *account); });
    if (!store_ok(row, res)) return;
    // The client always names its zone when it asks.
    if (!req.http.has_param("tz")) return reply_error(res, 400, "the query parameter tz is required");
    const std::string tz = zone_name(req, *row);
    const date::time_zone* zone = find_zone(tz);
    if (!zone) return reply_error(res, 400, "unknown time zone: " + tz);

    auto remembered = store.with_db([&](Database& db) {
        db.prepare(
              "INSERT INTO account_settings (account_id, last_tz) VALUES (?1, ?2) ON CONFLICT(account_id) DO UPDATE "
              "SET last_tz = excluded.last_tz")
            .bind(1, *account)
            .bind(2, tz)
            .run();
    });
    if (!store_ok(remembered, res)) return;
    const Instant now = store.now();
    auto left = allowances(store, *account, zone, now);
    if (!store_ok(left, res)) return;
    reply_json(res, 200, state_json(*row, *left, now));
}

void handle_put(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto account = require_session(req, res, store);
    if (!account) return;
    auto body = read_json_body(req, res);
    if (!body) return;
    PushRequest push;
    if (auto err = read_push(*body, push)) return reply_error(res, 400, err->to_string());
    if (push.device_id) {
        auto device = store.device(*push.device_id);
        if (!store_ok(device, res)) return;
        if (!*device || (*device)->account_id != *account)
            return reply_error(res, 400, "the device does not belong to this account");
    }

    auto before = store.with_db([&](Database& db) { return load_row(db, *account); });
    if (!store_ok(before, res)) return;
    const std::string tz = zone_name(req, *before);
    const date::time_zone* zone = find_zone(tz);
    if (!zone) return reply_error(res, 400, "unknown time zone: " + tz);
    const Instant now = store.now();
    auto left = allowances(store, *account, zone, now);
    if (!store_ok(left, res)) return;

    std::string settings_text;
    serialize_account_settings(push.settings, settings_text);
    auto reply = store.with_db([&](Database& db) {
        Transaction tx(db);
        SettingsRow row = load_row(db, *account);
        if (lock_holds(row, now)) {
            json::Ordered locked = json::Ordered::object();
            locked["error"] = "account settings are locked while a curfew is running";
            locked["locked_until"] = *row.locked_until;
            return Reply{423, std::move(locked)};
        }
        if (push.base_version != row.version) {
            json::Ordered conflict = json::Ordered::object();
            conflict["error"] = "the settings were changed elsewhere";
            conflict["current"] = state_json(row, *left, now);
            return Reply{409, std::move(conflict)};
        }
        row.version += 1;
        row.settings = settings_text;
        db.prepare(
              "INSERT INTO account_settings (account_id, version, settings, updated_by_device, updated_at) VALUES "
              "(?1, ?2, ?3, ?4, ?5) ON CONFLICT(account_id) DO UPDATE SET version = excluded.version, settings = "
              "excluded.settings, updated_by_device = excluded.updated_by_device, updated_at = excluded.updated_at")
            .bind(1, *account)
            .bind(2, row.version)
            .bind(3, settings_text)
            .bind(4, push.device_id)
            .bind(5, now_rfc3339())
            .run();
        tx.commit();
        return Reply{200, state_json(row, *left, now)};
    });
    if (!store_ok(reply, res)) return;
    reply_json(res, reply->status, reply->body);
}

void found_or_404(const Expected<bool, std::string>& found, httplib::Response& res) {
    if (!store_ok(found, res)) return;
    if (!*found) return reply_error(res, 404, "no such account");
    res.status = 204;
}

}  // namespace

Expected<bool, std::string> set_account_settings_lock(Store& store, AccountId account, std::optional<Instant> until) {
    return store.with_db([&](Database& db) {
        auto known = db.prepare("SELECT 1 FROM accounts WHERE id = ?1");
        known.bind(1, account);
        if (!known.step()) return false;
        db.prepare(
              "INSERT INTO account_settings (account_id, locked_until) VALUES (?1, ?2) ON CONFLICT(account_id) DO "
              "UPDATE SET locked_until = excluded.locked_until")
            .bind(1, account)
            .bind(2, until ? std::optional(format_rfc3339_z(*until)) : std::nullopt)
            .run();
        return true;
    });
}

void register_account_settings_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    // A failure here leaves the table missing, which every request of the group then
    // reports as a 500.
    (void)store.ensure_schema(kSettingsSchema);

    ctx.api.add("GET", "/v1/me/account-settings",
                [&store](const RouteRequest& req, httplib::Response& res) { handle_get(req, res, store); });
    ctx.api.add("PUT", "/v1/me/account-settings",
                [&store](const RouteRequest& req, httplib::Response& res) { handle_put(req, res, store); });

    // {"locked_until": RFC 3339} locks; DELETE lifts the lock.
    ctx.control.add("PUT", "/accounts/([0-9]+)/account-settings/lock",
                    [&store](const RouteRequest& req, httplib::Response& res) {
                        auto account = account_param(req);
                        if (!account) return reply_error(res, 404, "no such account");
                        auto body = parse_control_body(req.body());
                        auto it = body.is_object() ? body.find("locked_until") : body.end();
                        if (it == body.end() || !it->is_string())
                            return reply_error(res, 400, "body must be {\"locked_until\": RFC 3339 text}");
                        auto until = parse_rfc3339(it->get<std::string>());
                        if (!until) return reply_error(res, 400, "locked_until: " + until.error());
                        found_or_404(set_account_settings_lock(store, *account, *until), res);
                    });
    ctx.control.add("DELETE", "/accounts/([0-9]+)/account-settings/lock",
                    [&store](const RouteRequest& req, httplib::Response& res) {
                        auto account = account_param(req);
                        if (!account) return reply_error(res, 404, "no such account");
                        found_or_404(set_account_settings_lock(store, *account, std::nullopt), res);
                    });
}

}  // namespace dw::testpeer
