// The account-synced part of the driver's settings: built from Config when it is needed,
// and written back into Config field by field.
#pragma once

#include "core/account_settings.hpp"
#include "core/config.hpp"

namespace dw {

// The schedule, grace, strict flag and mode of `config`.
AccountSettingsPayload local_payload(const Config& config);

// Replaces exactly the six synced fields; counters, watched list and the rest stay.
void write_payload(Config& config, const AccountSettingsPayload& payload);

}  // namespace dw
