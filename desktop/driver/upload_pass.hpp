// The event upload pass with its back-off between failed passes.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/time.hpp"
#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// The wait before the next attempt after `failures` failed passes in a row (at least 1):
// 60 s twice, then 300 s doubling up to 900 s.
std::chrono::seconds event_upload_backoff(std::uint32_t failures);

// Uploads unsynced events when due (followed by the usage upload after a success);
// Stop after the unlink sequence.
PassOutcome event_upload_pass(DriverState& s, Instant now);

}  // namespace dw
