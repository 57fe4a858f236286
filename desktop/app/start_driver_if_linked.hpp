// How threads other than the shell ask for the monitoring driver to start.
#pragma once

#include <functional>

namespace dw {

// Runs exactly once, when a start attempt has ended (driver running, declined or failed).
using OnFinished = std::function<void()>;

// The shell's start_driver_if_linked, bound to its application state (the `driver` and
// `monitor_receiver` slots, the idle source) and its handle. Starts the driver only when
// credentials.json holds both parts and the `monitor_receiver` slot is filled; never fails; returns
// once the set-up thread runs or the start was declined.
using StartDriverIfLinked = std::function<void(OnFinished on_finished)>;

}  // namespace dw
