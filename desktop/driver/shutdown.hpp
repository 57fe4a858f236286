// End of the Windows session: agent_stopped and one last event upload on its own thread.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// For every SessionEnding message, paused or not; the loop carries on afterwards.
void handle_os_shutdown(DriverState& s, Instant now);

}  // namespace dw
