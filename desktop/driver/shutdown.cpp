#include "desktop/driver/shutdown.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void handle_os_shutdown(DriverState&, Instant) {
    // STUB: nothing is recorded or uploaded at the end of the session yet.
}

}  // namespace dw
