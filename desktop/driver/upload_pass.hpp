// The event upload pass with its back-off, and the unlink sequence.
#pragma once

#include "core/time.hpp"
#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// Uploads unsynced events when due (followed by the usage upload after a success);
// Stop after the unlink sequence.
PassOutcome event_upload_pass(DriverState& s, Instant now);

}  // namespace dw
