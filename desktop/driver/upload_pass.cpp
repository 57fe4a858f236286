#include "desktop/driver/upload_pass.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

PassOutcome event_upload_pass(DriverState&, Instant) {
    // STUB: events are not uploaded yet.
    return PassOutcome::Continue;
}

}  // namespace dw
