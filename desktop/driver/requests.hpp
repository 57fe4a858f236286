// Requests from the shell's commands, one per pass.
#pragma once

#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// Takes at most one request without waiting and carries it out; every one but Stop sets
// the publication mark. Stop clears the tray title, hands the monitor receiver to the
// requester (or back into the `monitor_receiver` slot when the requester stopped waiting) and ends
// the loop.
PassOutcome handle_driver_request(DriverState& s);

}  // namespace dw
