// The catalog refresh: the watched apps fetched from the server every 12 hours.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Every 12 hours with device credentials.
void catalog_refresh_step(DriverState& s, Instant now);

}  // namespace dw
