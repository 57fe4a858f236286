#include "tests/e2e/support/agent_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "desktop/driver/driver_state.hpp"
#include "tests/support/app_state_probe.hpp"
#include "windows/idle.hpp"

namespace dw::test {

AgentProcess::AgentProcess(const std::filesystem::path& data_dir)
    : app(std::make_shared<RecordingAppHandle>(data_dir)) {
    auto [tx, rx] = make_monitor_channel();
    auto started = spawn_monitor_thread(monitor_, std::move(tx));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    app_state->idle_source = make_idle_source();
    test::put_receiver(*app_state, std::move(rx));
    setup_ = DriverSetup{app, app_state, driver.body()};
    // The clock is virtual: retry sleeps between two attempts of one call take no time.
    driver.on_start([](DriverState& s) {
        s.usage_backoff.sleep = [](std::chrono::milliseconds) {};
        s.upload_backoff.sleep = [](std::chrono::milliseconds) {};
    });
}

AgentProcess::~AgentProcess() {
    driver.kill();
    monitor_.stop();
}

bool AgentProcess::start_driver_if_linked() {
    std::promise<void> finished;
    auto ended = finished.get_future();
    dw::start_driver_if_linked(setup_, [&] { finished.set_value(); });
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return false;
    return has_handle() && driver.wait_started();
}

bool AgentProcess::has_handle() const { return test::has_handle(*app_state); }

bool AgentProcess::start_slot_filled() const { return test::has_receiver(*app_state); }

}  // namespace dw::test
