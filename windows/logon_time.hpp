// When the current Windows session was logged on.
#pragma once

#include "core/time.hpp"

namespace dw {

// The session's logon time to 100 ns; the UNIX epoch when it cannot be read or lies
// before 1970.
Instant session_logon_time();

}  // namespace dw
