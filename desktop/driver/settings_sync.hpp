// The account-settings step: pull the account's state, merge the monthly allowances,
// then push the local edit, adopt a newer version or park it until the window ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/account_settings.hpp"
#include "core/time.hpp"
#include "desktop/server/credentials.hpp"

namespace dw {

struct DriverState;

// Run by the profile pass right after it completed. Ends in one emitted sync status and
// sets the publication mark; does nothing without a stored session.
void account_settings_step(DriverState& s, Instant now);

// The push of `payload` on top of `base_version`, with one session renewal on a 401
// (the renewed token is stored at once and kept in `session`).
void sync_settings_step(DriverState& s, SessionCreds& session, const std::optional<std::string>& device_id,
                        const AccountSettingsPayload& payload, std::int64_t base_version, Instant now);

}  // namespace dw
