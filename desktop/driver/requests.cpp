#include "desktop/driver/requests.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

PassOutcome handle_driver_request(DriverState&) {
    // STUB: requests are not taken yet.
    return PassOutcome::Continue;
}

}  // namespace dw
