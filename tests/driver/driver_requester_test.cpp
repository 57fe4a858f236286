// The requester's side: round trips with a running driver, the bounded wait and a driver
// that is gone.
#include "desktop/driver/driver_requester.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/files.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/driver/support/driver_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class DriverRequesterTest : public test::DriverFixture {
protected:
    // Runs `call` on a command thread with the real 5-second wait while this thread runs
    // the driver's passes, as the driver thread would.
    template <class F>
    auto while_driving(Driver& driver, F call) {
        auto done = std::async(std::launch::async, std::move(call));
        while (done.wait_for(0ms) != std::future_status::ready) {
            driver.run_pass();
            std::this_thread::yield();
        }
        return done.get();
    }

    DriverRequester requester() { return DriverRequester(request_tx.clone()); }
    // One that gives up at once, as after five seconds of a blocked pass.
    DriverRequester impatient() { return DriverRequester(request_tx.clone(), 0ms); }
};

}  // namespace

TEST_F(DriverRequesterTest, RoundTripsWithARunningDriver) {
    auto config = test::watching_config();
    config.last_month_key = "2026-12";
    auto driver = started_driver(config);

    auto pause = while_driving(*driver, [r = requester()]() mutable { return r.request_pause_today(); });
    ASSERT_TRUE(pause) << pause.error();
    EXPECT_EQ(*pause, (PauseTodayReply{true, 3}));

    auto applied = while_driving(*driver, [r = requester()]() mutable {
        return r.set_config("21:00", "06:00", 120, "Hardcore");
    });
    EXPECT_TRUE(applied) << applied.error();
    EXPECT_TRUE(driver->state().config.strict_mode);

    // The driver's texts reach the caller unchanged.
    auto refused = while_driving(*driver, [r = requester()]() mutable { return r.set_idle_threshold_secs(30); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid idle threshold: idle_threshold_secs must be between 60 and 600");

    auto count = while_driving(*driver, [r = requester()]() mutable {
        return r.set_watched_apps(Catalog{1, {{"Git", "git.exe", "Git", std::nullopt}}});
    });
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, 1u);

    EXPECT_TRUE(while_driving(*driver, [r = requester()]() mutable { return r.set_usage_tracking(false); }));
    EXPECT_FALSE(driver->state().config.usage_tracking_enabled);

    auto receiver = while_driving(*driver, [r = requester()]() mutable { return r.stop(); });
    ASSERT_TRUE(receiver) << receiver.error();
    ASSERT_TRUE(monitor_tx.send(MonitorEvent::SystemResumed{}));
    EXPECT_EQ(receiver->try_recv(), std::optional<MonitorEvent>(MonitorEvent::SystemResumed{}));
}

TEST_F(DriverRequesterTest, ARequesterThatGaveUpStillHasItsChangeCarriedOut) {
    auto driver = started_driver();
    auto r = impatient();
    auto outcome = r.set_usage_tracking(false);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Driver did not respond in time");
    EXPECT_TRUE(driver->state().config.usage_tracking_enabled);

    driver->run_pass();  // the reply is dropped; the driver carries on
    EXPECT_FALSE(driver->state().config.usage_tracking_enabled);
    auto text = read_file(dir.path() / CONFIG_FILE_NAME);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, serialize_config(driver->state().config));
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);

    // An override never waits.
    EXPECT_TRUE(impatient().request_override());
}

TEST_F(DriverRequesterTest, AStopNobodyWaitedForLeavesTheReceiverInTheStartSlot) {
    auto driver = started_driver();
    auto stopped = impatient().stop();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "Driver did not respond in time");

    EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);
    auto receiver = test::take_receiver(*app_state);
    ASSERT_TRUE(receiver.has_value());
    ASSERT_TRUE(monitor_tx.send(MonitorEvent::ScreenLocked{}));
    EXPECT_EQ(receiver->try_recv(), std::optional<MonitorEvent>(MonitorEvent::ScreenLocked{}));
}

TEST_F(DriverRequesterTest, EveryRequestFailsOnceTheDriverIsGone) {
    auto driver = started_driver();
    auto r = requester();
    driver.reset();

    const char* gone = "Driver event loop is not running";
    auto error_of = [](const auto& result) { return result ? std::string("<ok>") : result.error(); };
    EXPECT_EQ(error_of(r.request_override()), gone);
    EXPECT_EQ(error_of(r.request_pause_today()), gone);
    EXPECT_EQ(error_of(r.set_config("21:00", "06:00", 300, "Public")), gone);
    EXPECT_EQ(error_of(r.set_watched_apps(Catalog{})), gone);
    EXPECT_EQ(error_of(r.set_usage_tracking(true)), gone);
    EXPECT_EQ(error_of(r.set_idle_threshold_secs(120)), gone);
    EXPECT_EQ(error_of(r.stop()), gone);
}

TEST_F(DriverRequesterTest, ARequestQueuedBehindStopIsAnsweredAtOnce) {
    auto driver = started_driver();
    auto [tx, rx] = make_reply_channel<MonitorReceiver>();
    ASSERT_TRUE(request_tx.send(DriverCommand::Stop{std::move(tx)}));
    auto waiting = std::async(std::launch::async, [r = requester()]() mutable { return r.set_usage_tracking(false); });
    EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);
    driver.reset();  // the thread returns and drops what is left in the channel

    // At once, not after the five seconds of the wait: sent before the driver ended, the
    // request was dropped unanswered; sent after, it could not be sent at all.
    ASSERT_EQ(waiting.wait_for(4s), std::future_status::ready);
    auto outcome = waiting.get();
    ASSERT_FALSE(outcome);
    EXPECT_THAT(outcome.error(), ::testing::AnyOf(::testing::Eq("Driver did not respond in time"),
                                                  ::testing::Eq("Driver event loop is not running")));
}
