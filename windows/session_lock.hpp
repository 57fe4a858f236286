// Whether the current Windows session is locked, as Windows reports it for the session.
#pragma once

#include <optional>

namespace dw {

// True when locked, false when unlocked; none when the session cannot say.
std::optional<bool> session_locked();

}  // namespace dw
