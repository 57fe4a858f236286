// Driving the peer's pairings from a test or a local run: the reply settings of pair
// start, approving a pairing as the browser's user would, and ending one early.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"
#include "testpeer/store.hpp"

namespace dw::testpeer {

struct PairingSettings {
    std::int64_t poll_interval_secs = 2;  // sent as poll_interval_secs
    std::int64_t ttl_secs = 900;          // a pending pairing polls "expired" after this
    bool operator==(const PairingSettings&) const = default;
};

Expected<PairingSettings, std::string> pairing_settings(Store& store);
Expected<void, std::string> set_pairing_settings(Store& store, const PairingSettings& settings);

// Approves a pending pairing for `account`, or for a new account with `profile` when no
// account is given. The account it was approved for; none when no such pairing is pending.
Expected<std::optional<AccountId>, std::string> approve_pending_pairing(Store& store, std::string_view code,
                                                                        std::optional<AccountId> account = {},
                                                                        const Profile& profile = {});

// Ends a pending pairing at once; false when no such pairing is pending.
Expected<bool, std::string> expire_pending_pairing(Store& store, std::string_view code);

// The pairing code inside a pair_url this peer handed out.
std::optional<std::string> pairing_code_from_url(std::string_view pair_url);

}  // namespace dw::testpeer
