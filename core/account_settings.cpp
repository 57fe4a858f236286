#include "core/account_settings.hpp"

#include <array>
#include <optional>

#include "core/json_record.hpp"

namespace dw {

namespace {

constexpr std::array<std::string_view, 4> kPayloadFields = {"schedule", "grace_seconds", "strict_mode", "mode"};
constexpr std::array<std::string_view, 3> kScheduleFields = {"default_window", "windows_by_weekday", "weekends_off"};

}  // namespace

json::Ordered account_settings_json(const AccountSettingsPayload& p) {
    json::Ordered schedule = json::Ordered::object();
    schedule["default_window"] = write_daily_window(p.schedule.default_window);
    schedule["windows_by_weekday"] = write_weekday_windows(p.schedule.windows_by_weekday);
    schedule["weekends_off"] = p.schedule.weekends_off;
    json::Ordered j = json::Ordered::object();
    j["schedule"] = std::move(schedule);
    j["grace_seconds"] = p.grace_seconds;
    j["strict_mode"] = p.strict_mode;
    j["mode"] = serialize_mode(p.mode);
    return j;
}

void serialize_account_settings(const AccountSettingsPayload& payload, std::string& out) {
    out += json::dump_compact(account_settings_json(payload));
}

Expected<AccountSchedule, json::JsonError> deserialize_account_schedule(const json::Value& v) {
    AccountSchedule s;
    const json::RecordShape shape{"struct AccountSchedule", kScheduleFields, 1, 1};
    auto err = json::read_record(v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(s.default_window, read_daily_window(f));
            case 1: return json::assign(s.windows_by_weekday, read_weekday_windows(f));
            case 2: return json::assign(s.weekends_off, json::read_bool(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return s;
}

Expected<AccountSettingsPayload, json::JsonError> deserialize_account_settings(const json::Value& v) {
    AccountSettingsPayload p;
    const json::RecordShape shape{"struct AccountSettingsPayload", kPayloadFields, 4, 4};
    auto err = json::read_record(v, shape, [&](std::size_t i, const json::Value& f) -> std::optional<json::JsonError> {
        switch (i) {
            case 0: return json::assign(p.schedule, deserialize_account_schedule(f));
            case 1: return json::assign(p.grace_seconds, json::read_u32(f));
            case 2: return json::assign(p.strict_mode, json::read_bool(f));
            case 3: return json::assign(p.mode, read_mode(f));
        }
        return std::nullopt;
    });
    if (err) return unexpected(*err);
    return p;
}

Expected<AccountSettingsPayload, json::JsonError> deserialize_account_settings(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return unexpected(v.error());
    return deserialize_account_settings(*v);
}

Expected<std::optional<AccountSettingsPayload>, json::JsonError> deserialize_optional_account_settings(
    const json::Value& v) {
    if (v.is_null()) return std::optional<AccountSettingsPayload>{};
    auto p = deserialize_account_settings(v);
    if (!p) return unexpected(p.error());
    return std::optional<AccountSettingsPayload>(std::move(*p));
}

}  // namespace dw
