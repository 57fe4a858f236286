// The profile pass: the account profile every 15 minutes with a session, then the
// account settings.
#pragma once

#include <chrono>

#include "core/time.hpp"
#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// The profile pass is due once this much has passed since the last one (whole seconds).
inline constexpr std::chrono::seconds PROFILE_PERIOD{900};

// Makes the profile pass due on the first pass `after` from `now` (the next pass when 0).
void bring_profile_pass_forward(DriverState& s, Instant now, std::chrono::seconds after = {});

// Every PROFILE_PERIOD with a session, followed by the account-settings step; Stop after
// the unlink sequence.
PassOutcome profile_refresh_pass(DriverState& s, Instant now);

}  // namespace dw
