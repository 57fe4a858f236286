// Control of the account-settings group: the lock the server holds while a curfew runs
// on one of the account's computers, during which every push is answered 423.
#pragma once

#include <optional>
#include <string>

#include "core/expected.hpp"
#include "core/time.hpp"
#include "testpeer/store.hpp"

namespace dw::testpeer {

// Allowances of every account per month; what is left is these minus the override_used
// and pause_used events uploaded by the account's devices in the current local month.
inline constexpr int kOverridesPerMonth = 2;
inline constexpr int kPausesPerMonth = 4;

// Locks the account's settings until `until`, or lifts the lock with none. False when
// there is no such account. A lock whose end has passed no longer holds.
Expected<bool, std::string> set_account_settings_lock(Store& store, AccountId account, std::optional<Instant> until);

}  // namespace dw::testpeer
