#include "tests/e2e/support/agent_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "desktop/driver/driver_state.hpp"
#include "windows/idle.hpp"

namespace dw::test {

AgentProcess::AgentProcess(const std::filesystem::path& data_dir)
    : app(std::make_shared<RecordingAppHandle>(data_dir)) {
    auto [tx, rx] = make_monitor_channel();
    auto started = spawn_monitor_thread(monitor_, std::move(tx));
    EXPECT_TRUE(started) << (started ? "" : started.error());
    start_slot->receiver = std::move(rx);
    setup_ = DriverSetup{app, app_state, start_slot, make_idle_source(), driver.body()};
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

bool AgentProcess::has_handle() const {
    std::lock_guard lock(app_state->mutex);
    return app_state->driver.has_value();
}

bool AgentProcess::start_slot_filled() const {
    std::lock_guard lock(start_slot->mutex);
    return start_slot->receiver.has_value();
}

}  // namespace dw::test
