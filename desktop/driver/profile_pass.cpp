#include "desktop/driver/profile_pass.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void report_device_identity(DriverState&) {
    // STUB: the device is not reported yet; tried again every pass.
}

void catalog_refresh_step(DriverState&, Instant) {
    // STUB: the catalog is not refreshed yet.
}

PassOutcome profile_refresh_pass(DriverState&, Instant) {
    // STUB: the profile is not refreshed yet.
    return PassOutcome::Continue;
}

}  // namespace dw
