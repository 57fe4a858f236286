// The monitoring driver as an object: start-up, then one pass at a time. The thread body
// runs start_up() and then run_pass() with a 50 ms sleep until a pass says stop; tests
// call the passes directly under virtual time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/expected.hpp"
#include "desktop/app/app_handle.hpp"
#include "desktop/driver/app_state.hpp"
#include "desktop/driver/driver_command.hpp"
#include "desktop/driver/driver_handle.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/pass_outcome.hpp"
#include "desktop/driver/shared_status.hpp"
#include "windows/idle.hpp"
#include "windows/monitor_event.hpp"

namespace dw {

// What the shell's driver set-up moves into the driver thread.
struct DriverInputs {
    MonitorReceiver monitor_rx;
    RequestReceiver request_rx;  // the sending end stays in the DriverHandle
    std::shared_ptr<AppHandle> app;
    Config config;  // the driver owns this copy from now on
    std::filesystem::path data_dir;
    std::shared_ptr<SharedStatus> shared_status;
    std::optional<std::string> first_foreground;  // app_id in front when the driver was started
    std::shared_ptr<AppState> app_state;  // its `driver` and `monitor_receiver` slots
    IdleSource idle_source;
};

class Driver {
public:
    explicit Driver(DriverInputs start);

    // Restores the persisted state and publishes the first snapshot. An error means the
    // driver cannot run (its text goes to standard error).
    Expected<void, std::string> start_up();

    // One pass of the loop, in its fixed order.
    PassOutcome run_pass();

    DriverState& state() { return s_; }
    const DriverState& state() const { return s_; }

private:
    DriverState s_;
};

}  // namespace dw
