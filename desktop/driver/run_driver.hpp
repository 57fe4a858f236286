// The body of the driver thread: start-up, then passes 50 ms apart until a pass says stop.
#pragma once

#include <chrono>
#include <functional>

#include "core/time.hpp"
#include "desktop/driver/driver.hpp"

namespace dw {

inline constexpr std::chrono::milliseconds DRIVER_PASS_SLEEP{50};

// How the thread waits between passes; tests pass one that moves virtual time.
using PassSleeper = std::function<void(Nanos)>;

// Returns when the driver stops (the stop request or the unlink sequence), or at once
// when start-up fails; a start-up failure and any unexpected error go to standard error.
// Nothing is thrown.
void run_driver(DriverInputs start) noexcept;
void run_driver(DriverInputs start, const PassSleeper& sleep) noexcept;

}  // namespace dw
