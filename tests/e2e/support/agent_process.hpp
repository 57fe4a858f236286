// One run of the agent as the shell assembles it, without a window: the recording
// application handle, the activity monitor thread over the simulated desktop, the shell's
// state and `monitor_receiver` slot, and the driver started through the shell's own driver start.
// Dropping it is the process ending: the driver stops between two passes, the monitor
// thread ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "desktop/setup/driver_setup.hpp"
#include "tests/e2e/support/stepped_driver.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "windows/monitor.hpp"

namespace dw::test {

class AgentProcess {
public:
    explicit AgentProcess(const std::filesystem::path& data_dir);
    ~AgentProcess();
    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // The shell's start_driver_if_linked; true once its attempt ended with a driver that
    // finished its start-up.
    bool start_driver_if_linked();
    // What the pairing thread calls after an approval.
    StartDriverIfLinked start_callback() const { return bind_start_driver_if_linked(setup_); }

    bool has_handle() const;
    bool start_slot_filled() const;

    std::shared_ptr<RecordingAppHandle> app;
    std::shared_ptr<AppState> app_state = std::make_shared<AppState>();
    SteppedDriver driver;

private:
    MonitorHandle monitor_;
    DriverSetup setup_;
};

}  // namespace dw::test
