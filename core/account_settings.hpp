// The part of the curfew settings that is synchronised with the user's account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "core/daily_window.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"

namespace dw {

struct AccountSchedule {
    DailyWindow default_window{{21, 0}, {6, 0}};
    WeekdayWindows windows_by_weekday;
    bool weekends_off = false;
    bool operator==(const AccountSchedule&) const = default;
};

// Defaults mirror config_default().
struct AccountSettingsPayload {
    AccountSchedule schedule;
    std::uint32_t grace_seconds = 300;
    bool strict_mode = false;
    Mode mode = Mode::Public;
    bool operator==(const AccountSettingsPayload&) const = default;
};

// Appends the compact JSON form (keys in field order) to `out`.
void serialize_account_settings(const AccountSettingsPayload& payload, std::string& out);
// The same form as a value, for embedding in larger documents.
json::Ordered account_settings_json(const AccountSettingsPayload& payload);

// Object form (every key required) or the four-element array form.
Expected<AccountSettingsPayload, json::JsonError> deserialize_account_settings(std::string_view text);
Expected<AccountSettingsPayload, json::JsonError> deserialize_account_settings(const json::Value& v);
// The same, or none for null.
Expected<std::optional<AccountSettingsPayload>, json::JsonError> deserialize_optional_account_settings(
    const json::Value& v);
// Object form (only "default_window" required) or an array of one to three elements.
Expected<AccountSchedule, json::JsonError> deserialize_account_schedule(const json::Value& v);

}  // namespace dw
