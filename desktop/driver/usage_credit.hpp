// Hourly usage: crediting the application in front.
#pragma once

#include "core/time.hpp"

namespace dw {

struct DriverState;

// Every pass; credits in 30-second steps while tracking is on.
void credit_usage(DriverState& s, Instant now);

}  // namespace dw
