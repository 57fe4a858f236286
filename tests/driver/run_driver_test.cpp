// The driver thread's body: start-up, passes 50 ms apart, nothing thrown out of it.
#include "desktop/driver/run_driver.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class RunDriver : public test::DriverFixture {
protected:
    RunDriver() : DriverFixture(test::at("2026-12-14T19:59:59.900Z")) {}
};

TEST_F(RunDriver, StartUpFailureEndsTheThreadWithItsMessage) {
    auto start = start_payload();
    start.data_dir = dir.path() / "missing";
    testing::internal::CaptureStderr();
    std::thread([&] { run_driver(std::move(start), [](Nanos) { FAIL() << "no pass expected"; }); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Failed to open event log: Database error: ", 0), 0u);
}

TEST_F(RunDriver, PassesAreFiftyMillisecondsApartAndErrorsStayInTheThread) {
    std::vector<Nanos> sleeps;
    auto sleeper = [&](Nanos d) {
        sleeps.push_back(d);
        desktop.advance(d);
        if (sleeps.size() == 4) throw std::runtime_error("the test ends the loop");
    };
    testing::internal::CaptureStderr();
    std::thread([&] { run_driver(start_payload(), sleeper); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "driver: stopped by an unexpected error: the test ends the loop\n");
    EXPECT_EQ(sleeps, std::vector<Nanos>(4, 50ms));

    // The third pass, 100 ms after start-up, ran the clock block that started the window.
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    const auto rows = test::stored_events(*log);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, "window_started");
    EXPECT_EQ(rows[0].occurred_at, "2026-12-14T20:00:00+00:00");
}

}  // namespace
