// Window start and end from the clock, and the clock tick of the state machine.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Once per clock block: the catalog gate, the stale-pause reset, the window end at its
// planned end (or when the wall clock was set back out of it), the window start (once per
// night, unless the zone or the clock moved the night's start past the last window's
// end), then the tick unless paused tonight.
void window_step(DriverState& s, Instant now);

}  // namespace dw
