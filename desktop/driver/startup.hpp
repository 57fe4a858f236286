// Driver start-up: the restored state and the loop's clocks, before the first pass.
#pragma once

#include <string>

#include "core/expected.hpp"

namespace dw {

struct DriverState;

// An error is the text to end the driver thread with.
Expected<void, std::string> start_up(DriverState& s);

}  // namespace dw
