// Monitor messages into state-machine steps, and the reaction to violations.
#pragma once

#include <vector>

#include "core/state_machine.hpp"

namespace dw {

struct DriverState;

// Takes monitor messages without waiting until one has been fed to the state machine
// or the channel is empty.
void drain_monitor_events(DriverState& s);

// After the outputs were recorded: notes the violation time and shows the nabbed
// notification for each Violation.
void handle_violation_outputs(DriverState& s, const std::vector<MachineEvent>& outputs);

}  // namespace dw
