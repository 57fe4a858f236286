// The plain background threads of the driver start (the set-up thread and the driver
// thread): unnamed, detached, with a 2 MiB stack reservation.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/expected.hpp"

namespace dw {

inline constexpr std::size_t kDriverThreadStack = 2 * 1024 * 1024;

// Starts `body` on a new detached thread. Fails only when the thread cannot be created,
// with the system's text; `body` has then not run and is dropped. Whatever `body` throws
// is swallowed at the thread's edge.
Expected<void, std::string> spawn_detached_thread(std::function<void()> body);

}  // namespace dw
