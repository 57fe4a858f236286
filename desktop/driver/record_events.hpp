// State-machine outputs into event-log rows: one row per output (WindowStarted writes
// none; the window step appends window_started itself).
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/event_log.hpp"
#include "core/json_write.hpp"
#include "core/local_date.hpp"
#include "core/state_machine.hpp"

namespace dw {

struct DriverState;

// The row type and payload of one output; none for WindowStarted. `night` fills the
// "night" of override_used and pause_used (null without one).
std::optional<std::pair<std::string_view, json::Sorted>> machine_event_row(const MachineEvent& event,
                                                                           std::optional<LocalDate> night);

// Appends the rows in output order to the driver's log, each stamped with the clock read
// at its append, the system zone read once for the call and the open window's night; a
// row the log refuses waits in the driver's backlog (event_backlog.hpp).
void record_machine_events(DriverState& s, const std::vector<MachineEvent>& outputs);

}  // namespace dw
