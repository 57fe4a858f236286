#include "desktop/driver/heartbeat.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void clock_block_checks(DriverState&, Instant, Instant) {
    // STUB: no heartbeat, zone or gap check yet.
}

}  // namespace dw
