// A driver over a temporary data folder, a recording application handle and a simulated
// desktop in virtual time; the test keeps the sending ends of both channels.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "desktop/driver/driver.hpp"
#include "desktop/server/credentials.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/watching_config.hpp"
#include "winapi/simulator.hpp"

namespace dw::test {

class DriverFixture : public ::testing::Test {
protected:
    // 20:00 in Berlin on a winter evening, an hour before the default window.
    explicit DriverFixture(Instant start = at("2026-12-14T19:00:00Z"), std::string zone = "Europe/Berlin")
        : desktop({.start = start, .zone = std::move(zone)}) {}

    // The start payload the shell's set-up would build.
    DriverInputs start_payload(Config config = watching_config()) {
        auto [mtx, mrx] = make_monitor_channel();
        auto [rtx, rrx] = make_channel<DriverCommand>();
        monitor_tx = std::move(mtx);
        request_tx = std::move(rtx);
        DriverInputs start{std::move(mrx), std::move(rrx), app, std::move(config), dir.path(), nullptr, first_foreground,
                          app_state, IdleSource{}};
        start.shared_status = SharedStatus::initial(start.config);
        return start;
    }

    std::unique_ptr<Driver> started_driver(Config config = watching_config()) {
        auto driver = std::make_unique<Driver>(start_payload(std::move(config)));
        auto started = driver->start_up();
        EXPECT_TRUE(started) << (started ? "" : started.error());
        return driver;
    }

    void store_session(std::uint32_t streak = 0) {
        SessionCreds session{"jwt", "refresh", "http://127.0.0.1:1", std::nullopt, false, streak, std::nullopt};
        StoredCredentials device{"device-1", "device-token", "http://127.0.0.1:1"};
        ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, {session, device}));
    }

    TempDir dir;
    sim::Desktop desktop;
    std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>(dir.path());
    std::shared_ptr<AppState> app_state = std::make_shared<AppState>();
    std::optional<std::string> first_foreground;
    MonitorSender monitor_tx;
    RequestSender request_tx;
};

}  // namespace dw::test
