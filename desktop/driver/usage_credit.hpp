// Hourly usage: crediting the application in front.
#pragma once

#include <chrono>

#include "core/time.hpp"

namespace dw {

struct DriverState;

// A credit is due once this much has passed since the last one.
inline constexpr std::chrono::seconds kUsageCreditStep{30};
// After a longer gap (a blocked pass, a sleep) only this much before now is credited.
inline constexpr std::chrono::seconds kUsageCreditMaxSpan{60};

// Every pass. While tracking is on, every 30 s: the time just passed goes to the
// application in front, cut at UTC hour boundaries, unless the user was idle, the screen
// locked or the system suspended; then the credit point just moves on.
void credit_usage(DriverState& s, Instant now);

}  // namespace dw
