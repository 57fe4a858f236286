#include "desktop/driver/usage_credit.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void credit_usage(DriverState&, Instant) {
    // STUB: no usage is credited yet.
}

}  // namespace dw
