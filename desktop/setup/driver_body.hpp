// What the driver thread runs with its start payload. The program runs the driver loop;
// tests put in a body that takes one pass at a time under their virtual clock.
#pragma once

#include <functional>

#include "desktop/driver/driver.hpp"

namespace dw {

using DriverBody = std::function<void(DriverInputs)>;

// The driver loop of the program (run_driver).
DriverBody program_driver_body();

}  // namespace dw
