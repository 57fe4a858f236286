#include "desktop/server/account_settings_state.hpp"

#include <array>

#include "core/json_record.hpp"

namespace dw {

namespace {

constexpr std::array<std::string_view, 7> kFields = {"version",          "settings",         "month_key",
                                                     "overrides_remaining", "pauses_remaining", "paused_nights",
                                                     "locked_until"};
// Indices of the fields the object form must hold, in field order.
constexpr std::array<std::size_t, 5> kRequired = {0, 2, 3, 4, 5};

Expected<std::optional<Instant>, json::JsonError> read_optional_instant(const json::Value& v) {
    if (v.is_null()) return std::optional<Instant>{};
    auto text = json::read_string(v);
    if (!text) return unexpected(text.error());
    auto t = parse_rfc3339(*text);
    if (!t) return unexpected(json::invalid_value(v, "an RFC 3339 date-time"));
    return std::optional<Instant>(*t);
}

}  // namespace

Expected<AccountSettingsState, json::JsonError> read_account_settings_state(const json::Value& v) {
    AccountSettingsState s;
    auto on_field = [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(s.version, json::read_i64(f));
            case 1: return json::assign(s.settings, deserialize_optional_account_settings(f));
            case 2: return json::assign(s.month_key, json::read_string(f));
            case 3: return json::assign(s.overrides_remaining, json::read_u32(f));
            case 4: return json::assign(s.pauses_remaining, json::read_u32(f));
            case 5: return json::assign(s.paused_nights, json::read_string_list(f));
            case 6: return json::assign(s.locked_until, read_optional_instant(f));
        }
        return std::nullopt;
    };
    constexpr std::string_view expecting = "struct AccountSettingsState";
    if (v.is_array()) {
        const json::RecordShape shape{expecting, kFields, 0, kFields.size()};
        if (auto err = json::read_record(v, shape, on_field)) return unexpected(*err);
        return s;
    }
    // The required fields are not a prefix of the field list, so they are checked one by one.
    std::vector<bool> seen;
    if (auto err = json::read_fields(v, expecting, kFields, on_field, seen)) return unexpected(*err);
    for (std::size_t i : kRequired)
        if (!seen[i]) return unexpected(json::missing_field(v, kFields[i]));
    return s;
}

json::Ordered account_settings_state_json(const AccountSettingsState& state) {
    json::Ordered j = json::Ordered::object();
    j["version"] = state.version;
    j["settings"] = state.settings ? account_settings_json(*state.settings) : json::Ordered(nullptr);
    j["month_key"] = state.month_key;
    j["overrides_remaining"] = state.overrides_remaining;
    j["pauses_remaining"] = state.pauses_remaining;
    j["paused_nights"] = json::Ordered::array();
    for (const auto& night : state.paused_nights) j["paused_nights"].push_back(night);
    j["locked_until"] = state.locked_until ? json::Ordered(format_rfc3339_z(*state.locked_until)) : json::Ordered(nullptr);
    return j;
}

}  // namespace dw
