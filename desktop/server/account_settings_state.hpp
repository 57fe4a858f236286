// The server's record of an account's synchronised settings: the reply of the fetch and
// of an accepted push, and the `current` member of a conflict.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/account_settings.hpp"
#include "core/expected.hpp"
#include "core/json.hpp"
#include "core/json_write.hpp"
#include "core/time.hpp"

namespace dw {

struct AccountSettingsState {
    std::int64_t version = 0;
    std::optional<AccountSettingsPayload> settings;  // none: the account has none at this version
    std::string month_key;                           // "%Y-%m" the allowances belong to
    std::uint32_t overrides_remaining = 0;
    std::uint32_t pauses_remaining = 0;
    std::vector<std::string> paused_nights;  // "%Y-%m-%d"
    std::optional<Instant> locked_until;     // settings changes refused until then
    bool operator==(const AccountSettingsState&) const = default;
};

// Object form (version, month_key, the two allowances and paused_nights required;
// settings and locked_until may be missing or null) or the array of all seven values.
// A locked_until text that is not an RFC 3339 date-time makes the record invalid.
Expected<AccountSettingsState, json::JsonError> read_account_settings_state(const json::Value& v);

// The object form, locked_until written in UTC with "Z".
json::Ordered account_settings_state_json(const AccountSettingsState& state);

}  // namespace dw
