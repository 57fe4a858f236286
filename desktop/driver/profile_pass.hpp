// The device report, the catalog refresh and the profile pass.
#pragma once

#include "core/time.hpp"
#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// Tells the server this computer's name and version; sets `device_reported`.
void report_device_identity(DriverState& s);
// Every 12 hours with device credentials.
void catalog_refresh_step(DriverState& s, Instant now);
// Every 900 s with a session, followed by the account-settings step; Stop after the
// unlink sequence.
PassOutcome profile_refresh_pass(DriverState& s, Instant now);

}  // namespace dw
