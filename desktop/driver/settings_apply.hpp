// The local half of settings sync: the settings-sync status shown to the pages, its
// expiry, and the settings side of closing a window.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Clears a transient status ("updated_elsewhere", "locked") once its 8 s are over.
void expire_sync_status(DriverState& s, Instant now);

// When a window closes: clears the pause, forgets the open window, records its planned
// end and adopts pending settings that are newer.
void apply_remote_settings(DriverState& s, Instant closed_planned_end, Instant now);

}  // namespace dw
