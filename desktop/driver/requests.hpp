// Requests from the shell's commands, one per pass.
#pragma once

#include "desktop/driver/pass_outcome.hpp"

namespace dw {

struct DriverState;

// Takes at most one request without waiting and carries it out; Stop ends the loop.
PassOutcome handle_driver_request(DriverState& s);

}  // namespace dw
