// Device calls: POST /v1/devices/{id}/events, POST /v1/devices/{id}/usage, PATCH /v1/devices/me.
//
// Events are kept once per event_id, so a batch sent again after a lost reply changes
// nothing; the reply acknowledges the highest seq of the batch. Usage buckets are kept per
// device, hour and application, each upload replacing the total.
#include "testpeer/routes_uploads.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/json_record.hpp"
#include "core/time.hpp"
#include "core/unicode.hpp"
#include "testpeer/routes.hpp"

namespace dw::testpeer {

namespace {

constexpr const char* kUploadsSchema = R"sql(
CREATE TABLE IF NOT EXISTS device_events (
    event_id TEXT PRIMARY KEY,
    device_id TEXT NOT NULL REFERENCES devices(id),
    seq INTEGER NOT NULL,
    occurred_at TEXT NOT NULL,
    local_tz TEXT NOT NULL,
    type TEXT NOT NULL,
    payload TEXT NOT NULL,
    received_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS device_events_device_seq ON device_events(device_id, seq);
CREATE TABLE IF NOT EXISTS device_usage (
    device_id TEXT NOT NULL REFERENCES devices(id),
    hour_start_utc TEXT NOT NULL,
    bundle_id TEXT NOT NULL,
    local_tz TEXT NOT NULL,
    active_seconds INTEGER NOT NULL,
    display_name TEXT,
    PRIMARY KEY (device_id, hour_start_utc, bundle_id)
);
CREATE TABLE IF NOT EXISTS usage_upload_switch (
    account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
    enabled INTEGER NOT NULL
);
)sql";

// The client sends at most this many rows per call.
constexpr std::size_t kMaxEventsPerBatch = 100;
constexpr std::size_t kMaxUsageRowsPerBatch = 200;

// The strict tree back as a value that can be written, keys sorted; a key given twice
// keeps its first value.
json::Sorted to_sorted(const json::Value& v) {
    switch (v.kind) {
        case json::Value::Kind::Null: return nullptr;
        case json::Value::Kind::Bool: return v.boolean;
        case json::Value::Kind::Integer: return v.integer;
        case json::Value::Kind::Unsigned: return v.unsigned_;
        case json::Value::Kind::Float: return v.floating;
        case json::Value::Kind::String: return v.text;
        case json::Value::Kind::Array: {
            json::Sorted out = json::Sorted::array();
            for (const auto& item : v.items) out.push_back(to_sorted(item));
            return out;
        }
        case json::Value::Kind::Object: {
            json::Sorted out = json::Sorted::object();
            for (const auto& m : v.members) out.emplace(m.key, to_sorted(m.value));
            return out;
        }
    }
    return nullptr;
}

// Reads an object whose fields are all required except those from `optional_from` on.
std::optional<json::JsonError> read_object(const json::Value& v, std::string_view expecting,
                                           std::span<const std::string_view> names, std::size_t optional_from,
                                           const json::FieldHandler& on_field) {
    std::vector<bool> seen;
    if (auto err = json::read_fields(v, expecting, names, on_field, seen)) return err;
    return json::first_missing(v, names, seen, optional_from);
}

std::optional<json::JsonError> text_field(std::string& out, const json::Value& v) {
    return json::assign(out, json::read_string(v));
}

std::optional<json::JsonError> non_empty_text_field(std::string& out, const json::Value& v) {
    if (auto bad = text_field(out, v)) return bad;
    if (out.empty()) return json::invalid_value(v, "a non-empty string");
    return std::nullopt;
}

std::optional<json::JsonError> zone_field(std::string& out, const json::Value& v) {
    if (auto bad = text_field(out, v)) return bad;
    if (!find_zone(out)) return json::invalid_value(v, "an IANA time zone name");
    return std::nullopt;
}

// A device call whose path names the device must come with that device's token.
std::optional<DeviceRecord> require_owner(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto device = require_device(req, res, store);
    if (!device) return std::nullopt;
    if (req.params.at(0) != device->id) {
        reply_error(res, 401, "the device token does not belong to this device");
        return std::nullopt;
    }
    return device;
}

Expected<bool, std::string> usage_upload_enabled(Store& store, AccountId account) {
    return store.with_db([&](Database& db) {
        auto st = db.prepare("SELECT enabled FROM usage_upload_switch WHERE account_id = ?1");
        st.bind(1, account);
        return !st.step() || st.integer(0) != 0;
    });
}

void handle_events(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto device = require_owner(req, res, store);
    if (!device) return;
    auto body = read_json_body(req, res);
    if (!body) return;
    if (!body->is_array()) return reply_error(res, 400, json::invalid_type(*body, "an array of events").to_string());
    if (body->items.size() > kMaxEventsPerBatch)
        return reply_error(res, 400, fmt::format("at most {} events per batch, got {}", kMaxEventsPerBatch,
                                                 body->items.size()));

    static constexpr std::array<std::string_view, 6> names{"event_id", "seq",  "occurred_at",
                                                           "local_tz", "type", "payload"};
    std::vector<UploadedEvent> events;
    events.reserve(body->items.size());
    std::int64_t acked = 0;
    for (const auto& item : body->items) {
        UploadedEvent e;
        e.device_id = device->id;
        auto err = read_object(item, "struct EventUploadRow", names, names.size(),
                               [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
                                   switch (i) {
                                       case 0: {
                                           if (auto bad = text_field(e.event_id, f)) return bad;
                                           if (!is_uuid_v4(e.event_id)) return json::invalid_value(f, "a version-4 UUID");
                                           return std::nullopt;
                                       }
                                       case 1: {
                                           auto seq = json::read_i64(f);
                                           if (!seq) return seq.error();
                                           if (*seq < 0) return json::invalid_value(f, "a sequence number");
                                           e.seq = *seq;
                                           return std::nullopt;
                                       }
                                       case 2: {
                                           // UTC as +00:00 with the fewest of 0, 3, 6 or 9 digits.
                                           if (auto bad = text_field(e.occurred_at, f)) return bad;
                                           auto at = parse_rfc3339(e.occurred_at);
                                           if (!at || format_rfc3339_offset(*at) != e.occurred_at)
                                               return json::invalid_value(f, "an RFC 3339 time in UTC with +00:00");
                                           return std::nullopt;
                                       }
                                       case 3: return zone_field(e.local_tz, f);
                                       case 4: return non_empty_text_field(e.type, f);
                                       case 5:
                                           if (!f.is_object()) return json::invalid_type(f, "a payload object");
                                           e.payload = json::dump_compact(to_sorted(f));
                                           return std::nullopt;
                                   }
                                   return std::nullopt;
                               });
        if (err) return reply_error(res, 400, err->to_string());
        if (!events.empty() && e.seq <= events.back().seq)
            return reply_error(res, 400, fmt::format("events must come in ascending seq: {} after {}", e.seq,
                                                     events.back().seq));
        acked = std::max(acked, e.seq);
        events.push_back(std::move(e));
    }

    auto stored = store.with_db([&](Database& db) {
        Transaction tx(db);
        const std::string now = now_rfc3339();
        for (const auto& e : events) {
            db.prepare(
                  "INSERT OR IGNORE INTO device_events (event_id, device_id, seq, occurred_at, local_tz, type, "
                  "payload, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                .bind(1, e.event_id)
                .bind(2, e.device_id)
                .bind(3, e.seq)
                .bind(4, e.occurred_at)
                .bind(5, e.local_tz)
                .bind(6, e.type)
                .bind(7, e.payload)
                .bind(8, now)
                .run();
        }
        tx.commit();
    });
    if (!store_ok(stored, res)) return;
    reply_json(res, 200, json::Ordered{{"acked_seq", acked}});
}

void handle_usage(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto device = require_owner(req, res, store);
    if (!device) return;
    auto enabled = usage_upload_enabled(store, device->account_id);
    if (!store_ok(enabled, res)) return;
    if (!*enabled) return reply_error(res, 404, "usage upload is turned off for this account");
    auto body = read_json_body(req, res);
    if (!body) return;
    if (!body->is_array()) return reply_error(res, 400, json::invalid_type(*body, "an array of buckets").to_string());
    if (body->items.size() > kMaxUsageRowsPerBatch)
        return reply_error(res, 400, fmt::format("at most {} usage rows per batch, got {}", kMaxUsageRowsPerBatch,
                                                 body->items.size()));

    static constexpr std::array<std::string_view, 5> names{"hour_start_utc", "bundle_id", "local_tz",
                                                           "active_seconds", "display_name"};
    std::vector<UploadedUsage> rows;
    rows.reserve(body->items.size());
    for (const auto& item : body->items) {
        UploadedUsage u;
        u.device_id = device->id;
        auto err = read_object(item, "struct UsageUploadRow", names, 4,
                               [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
                                   switch (i) {
                                       case 0: {
                                           std::string text;
                                           if (auto bad = text_field(text, f)) return bad;
                                           auto hour = parse_rfc3339(text);
                                           if (!hour || (hour->time_since_epoch() % std::chrono::hours(1)).count() != 0 ||
                                               format_rfc3339_whole_z(*hour) != text)
                                               return json::invalid_value(f, "the start of a UTC hour, whole seconds, Z");
                                           u.hour_start_utc = std::move(text);
                                           return std::nullopt;
                                       }
                                       case 1: return non_empty_text_field(u.bundle_id, f);
                                       case 2: return zone_field(u.local_tz, f);
                                       case 3: {
                                           auto s = json::read_u32(f);
                                           if (!s) return s.error();
                                           if (*s > 3600) return json::invalid_value(f, "at most 3600 seconds");
                                           u.active_seconds = *s;
                                           return std::nullopt;
                                       }
                                       case 4: return json::assign(u.display_name, json::read_string(f));
                                   }
                                   return std::nullopt;
                               });
        if (err) return reply_error(res, 400, err->to_string());
        rows.push_back(std::move(u));
    }

    auto stored = store.with_db([&](Database& db) {
        Transaction tx(db);
        for (const auto& u : rows) {
            db.prepare(
                  "INSERT INTO device_usage (device_id, hour_start_utc, bundle_id, local_tz, active_seconds, "
                  "display_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(device_id, hour_start_utc, bundle_id) "
                  "DO UPDATE SET local_tz = excluded.local_tz, active_seconds = excluded.active_seconds, "
                  "display_name = COALESCE(excluded.display_name, display_name)")
                .bind(1, u.device_id)
                .bind(2, u.hour_start_utc)
                .bind(3, u.bundle_id)
                .bind(4, u.local_tz)
                .bind(5, std::int64_t{u.active_seconds})
                .bind(6, u.display_name)
                .run();
        }
        tx.commit();
    });
    if (!store_ok(stored, res)) return;
    reply_json(res, 200, json::Ordered{{"accepted", rows.size()}});
}

void handle_identity(const RouteRequest& req, httplib::Response& res, Store& store) {
    auto device = require_device(req, res, store);
    if (!device) return;
    auto body = read_json_body(req, res);
    if (!body) return;
    static constexpr std::array<std::string_view, 2> names{"device_name", "app_version"};
    std::string name;
    std::string version;
    auto err = read_object(*body, "struct DeviceIdentityRequest", names, names.size(),
                           [&](std::size_t i, const json::Value& f) {
                               return i == 0 ? text_field(name, f) : text_field(version, f);
                           });
    if (err) return reply_error(res, 400, err->to_string());
    const std::string_view trimmed = trim_white_space(name);
    if (!is_device_name(name)) return reply_error(res, 400, "Invalid device name");
    if (trim_white_space(version).empty()) return reply_error(res, 400, "Invalid app version");

    auto updated = store.with_db([&](Database& db) {
        db.prepare("UPDATE devices SET name = ?2, app_version = ?3 WHERE id = ?1")
            .bind(1, device->id)
            .bind(2, trimmed)
            .bind(3, version)
            .run();
    });
    if (!store_ok(updated, res)) return;
    res.status = 204;
}

json::Ordered events_json(const std::vector<UploadedEvent>& events) {
    json::Ordered out = json::Ordered::array();
    for (const auto& e : events) {
        json::Ordered row = json::Ordered::object();
        row["event_id"] = e.event_id;
        row["seq"] = e.seq;
        row["occurred_at"] = e.occurred_at;
        row["local_tz"] = e.local_tz;
        row["type"] = e.type;
        row["payload"] = json::Ordered::parse(e.payload, nullptr, false);
        out.push_back(std::move(row));
    }
    return out;
}

// The devices that reached the peer, each with how much it uploaded.
json::Ordered devices_json(Store& store, const std::vector<DeviceRecord>& devices) {
    json::Ordered out = json::Ordered::array();
    for (const auto& d : devices) {
        auto counts = store.with_db([&](Database& db) {
            auto st = db.prepare(
                "SELECT (SELECT COUNT(*) FROM device_events WHERE device_id = ?1), "
                "(SELECT COUNT(*) FROM device_usage WHERE device_id = ?1)");
            st.bind(1, d.id);
            st.step();
            return std::pair{st.integer(0), st.integer(1)};
        });
        json::Ordered row = json::Ordered::object();
        row["device_id"] = d.id;
        row["account_id"] = d.account_id;
        row["name"] = json::sanitize_utf8(d.info.name);
        row["platform"] = d.info.platform;
        row["app_version"] = json::sanitize_utf8(d.info.app_version);
        row["revoked"] = d.revoked;
        row["events"] = counts ? counts->first : 0;
        row["usage_rows"] = counts ? counts->second : 0;
        out.push_back(std::move(row));
    }
    return out;
}

json::Ordered usage_json(const std::vector<UploadedUsage>& rows) {
    json::Ordered out = json::Ordered::array();
    for (const auto& u : rows) {
        json::Ordered row = json::Ordered::object();
        row["hour_start_utc"] = u.hour_start_utc;
        row["bundle_id"] = u.bundle_id;
        row["local_tz"] = u.local_tz;
        row["active_seconds"] = u.active_seconds;
        row["display_name"] = u.display_name ? json::Ordered(*u.display_name) : json::Ordered(nullptr);
        out.push_back(std::move(row));
    }
    return out;
}

constexpr const char* kEventColumns =
    "e.device_id, e.event_id, e.seq, e.occurred_at, e.local_tz, e.type, e.payload FROM device_events e";

UploadedEvent read_event(const Statement& st) {
    return UploadedEvent{st.text(0), st.text(1), st.integer(2), st.text(3), st.text(4), st.text(5), st.text(6)};
}

}  // namespace

Expected<std::vector<UploadedEvent>, std::string> uploaded_events(Store& store, std::string_view device_id) {
    return store.with_db([&](Database& db) {
        std::vector<UploadedEvent> out;
        auto st = db.prepare(std::string("SELECT ") + kEventColumns + " WHERE e.device_id = ?1 ORDER BY e.seq");
        st.bind(1, device_id);
        while (st.step()) out.push_back(read_event(st));
        return out;
    });
}

Expected<std::vector<UploadedEvent>, std::string> account_events_of_type(Store& store, AccountId account,
                                                                         std::string_view type) {
    return store.with_db([&](Database& db) {
        std::vector<UploadedEvent> out;
        auto st = db.prepare(std::string("SELECT ") + kEventColumns +
                             " JOIN devices d ON d.id = e.device_id WHERE d.account_id = ?1 AND e.type = ?2 "
                             "ORDER BY e.rowid");
        st.bind(1, account).bind(2, type);
        while (st.step()) out.push_back(read_event(st));
        return out;
    });
}

Expected<std::vector<UploadedUsage>, std::string> uploaded_usage(Store& store, std::string_view device_id) {
    return store.with_db([&](Database& db) {
        std::vector<UploadedUsage> out;
        auto st = db.prepare(
            "SELECT device_id, hour_start_utc, bundle_id, local_tz, active_seconds, display_name FROM device_usage "
            "WHERE device_id = ?1 ORDER BY hour_start_utc, bundle_id");
        st.bind(1, device_id);
        while (st.step())
            out.push_back(UploadedUsage{st.text(0), st.text(1), st.text(2), st.text(3),
                                        static_cast<std::uint32_t>(st.integer(4)), st.optional_text(5)});
        return out;
    });
}

Expected<void, std::string> set_usage_upload_enabled(Store& store, AccountId account, bool enabled) {
    return store.with_db([&](Database& db) {
        db.prepare(
              "INSERT INTO usage_upload_switch (account_id, enabled) VALUES (?1, ?2) ON CONFLICT(account_id) DO "
              "UPDATE SET enabled = excluded.enabled")
            .bind(1, account)
            .bind(2, std::int64_t{enabled})
            .run();
    });
}

void register_upload_routes(RouteContext& ctx) {
    Store& store = ctx.store;
    // A failure here leaves the tables missing, which every request of the group then
    // reports as a 500.
    (void)store.ensure_schema(kUploadsSchema);

    ctx.api.add("POST", "/v1/devices/([^/]+)/events",
                [&store](const RouteRequest& req, httplib::Response& res) { handle_events(req, res, store); });
    ctx.api.add("POST", "/v1/devices/([^/]+)/usage",
                [&store](const RouteRequest& req, httplib::Response& res) { handle_usage(req, res, store); });
    ctx.api.add("PATCH", "/v1/devices/me",
                [&store](const RouteRequest& req, httplib::Response& res) { handle_identity(req, res, store); });

    RouteTable& c = ctx.control;
    c.add("GET", "/devices", [&store](const RouteRequest&, httplib::Response& res) {
        auto devices = store.devices();
        if (!store_ok(devices, res)) return;
        reply_json(res, 200, devices_json(store, *devices));
    });
    c.add("GET", "/devices/([^/]+)/events", [&store](const RouteRequest& req, httplib::Response& res) {
        auto events = uploaded_events(store, req.params.at(0));
        if (!store_ok(events, res)) return;
        reply_json(res, 200, events_json(*events));
    });
    c.add("GET", "/devices/([^/]+)/usage", [&store](const RouteRequest& req, httplib::Response& res) {
        auto rows = uploaded_usage(store, req.params.at(0));
        if (!store_ok(rows, res)) return;
        reply_json(res, 200, usage_json(*rows));
    });
    c.add("PUT", "/accounts/([0-9]+)/usage-upload", [&store](const RouteRequest& req, httplib::Response& res) {
        auto body = parse_control_body(req.body());
        auto it = body.is_object() ? body.find("enabled") : body.end();
        if (it == body.end() || !it->is_boolean()) return reply_error(res, 400, "body must be {\"enabled\": bool}");
        AccountId account = 0;
        try {
            account = std::stoll(req.params.at(0));
        } catch (const std::exception&) {
            return reply_error(res, 404, "no such account");
        }
        auto known = store.profile(account);
        if (!store_ok(known, res)) return;
        if (!*known) return reply_error(res, 404, "no such account");
        auto done = set_usage_upload_enabled(store, account, it->get<bool>());
        if (!store_ok(done, res)) return;
        res.status = 204;
    });
}

}  // namespace dw::testpeer
