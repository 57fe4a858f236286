// The two session-token requests of the settings sync: reading the account's settings
// state and offering this computer's settings on top of the version it last knew.
//
// Neither renews the session: a 401 comes back as SyncError::Server 401 and the caller
// applies the renewal rule (call_with_session_renewal).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/account_settings.hpp"
#include "core/expected.hpp"
#include "core/time.hpp"
#include "desktop/server/account_settings_state.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/sync_error.hpp"

namespace dw {

// The body of the push: {"base_version", "settings"[, "device_id"]}.
struct AccountSettingsRequest {
    std::int64_t base_version = 0;
    AccountSettingsPayload settings;
    std::optional<std::string> device_id;  // the key is left out when none
};
std::string serialize_account_settings_request(const AccountSettingsRequest& request);

// A push that got an answer the protocol knows.
struct PushOutcome {
    struct Accepted {  // 2xx
        AccountSettingsState state;
        bool operator==(const Accepted&) const = default;
    };
    struct Conflict {  // 409: the account's current state
        AccountSettingsState current;
        bool operator==(const Conflict&) const = default;
    };
    struct Locked {  // 423: a curfew runs on one of the account's computers
        std::optional<Instant> locked_until;
        bool operator==(const Locked&) const = default;
    };
    using Variant = std::variant<Accepted, Conflict, Locked>;
    Variant value;

    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }
    bool operator==(const PushOutcome&) const = default;
};

// The path and query of the fetch: "/v1/me/account-settings?tz=Europe%2FBerlin".
std::string account_settings_fetch_path(std::string_view zone);

// GET {base_url}/v1/me/account-settings?tz={zone} with the session token.
Expected<AccountSettingsState, SyncError> fetch_account_settings(HttpClient& client, std::string_view base_url,
                                                                 std::string_view session_jwt, std::string_view zone);

// PUT {base_url}/v1/me/account-settings. A 409 whose `current` cannot be read is
// SyncError::Json; a 423 is Locked even when its lock end cannot be read.
Expected<PushOutcome, SyncError> push_account_settings(HttpClient& client, std::string_view base_url,
                                                       std::string_view session_jwt, std::int64_t base_version,
                                                       const AccountSettingsPayload& settings,
                                                       std::optional<std::string_view> device_id);

}  // namespace dw
