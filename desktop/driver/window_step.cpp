#include "desktop/driver/window_step.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void window_step(DriverState&, Instant) {
    // STUB: windows neither start nor end yet, and no tick is fed.
}

}  // namespace dw
