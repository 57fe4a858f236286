#include "desktop/driver/settings_apply.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void expire_sync_status(DriverState&, Instant) {
    // STUB: transient statuses do not expire yet.
}

void apply_remote_settings(DriverState&, Instant, Instant) {
    // STUB: nothing is applied when a window closes yet.
}

}  // namespace dw
