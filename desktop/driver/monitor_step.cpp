#include "desktop/driver/monitor_step.hpp"

#include "desktop/driver/driver_state.hpp"

namespace dw {

void drain_monitor_events(DriverState&) {
    // STUB: monitor messages are not taken yet.
}

void handle_violation_outputs(DriverState&, const std::vector<MachineEvent>&) {
    // STUB: no reaction to violations yet.
}

}  // namespace dw
