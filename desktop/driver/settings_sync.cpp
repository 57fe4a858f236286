#include "desktop/driver/settings_sync.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void account_settings_step(DriverState&, Instant) {
    // STUB: settings are not synced with the account yet.
}

}  // namespace dw
