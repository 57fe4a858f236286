// The commands' way to the driver: the shared prologue and the round trip's texts.
#include "desktop/shell/driver_access.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/app_state_probe.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

struct Channel {
    RequestSender tx;
    RequestReceiver rx;
};
Channel request_channel() {
    auto [tx, rx] = make_channel<DriverCommand>();
    return {std::move(tx), std::move(rx)};
}

DriverHandle handle_over(RequestSender tx) {
    return DriverHandle{std::move(tx), "/data", SharedStatus::initial(config_default()), nullptr};
}

TEST(DriverAccess, ThePrologueNeedsAnUnpoisonedSlotAndADriver) {
    AppState state;
    auto use = [](DriverHandle& h) -> Expected<std::string, std::string> { return h.data_dir.string(); };
    EXPECT_EQ(with_driver(state, use).error(), "Driver not initialized");

    auto [tx, rx] = request_channel();
    test::store_handle(state, handle_over(std::move(tx)));
    EXPECT_EQ(with_driver(state, use).value(), "/data");

    // A holder that failed inside leaves the slot poisoned for good.
    EXPECT_THROW((void)state.driver.with([](std::optional<DriverHandle>&) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(with_driver(state, use).error(), "Lock error: poisoned lock: another task failed inside");
}

TEST(DriverAccess, RoundTripTexts) {
    const Catalog catalog{1, {{"Git", "git.exe", "Git", std::nullopt}}};

    // Answered.
    {
        auto [tx, rx] = request_channel();
        const DriverHandle handle = handle_over(std::move(tx));
        std::thread driver([&receiver = rx] {
            auto command = receiver.recv();
            auto* r = std::get_if<DriverCommand::SetWatchedApps>(&command->value);
            (void)r->reply.send(static_cast<std::uint32_t>(r->catalog.apps.size()));
        });
        EXPECT_EQ(driver_round_trip(handle, catalog, 30s).value(), 1u);
        driver.join();
    }
    // The driver's receiving end is gone: the request cannot be sent.
    {
        auto [tx, rx] = request_channel();
        const DriverHandle handle = handle_over(std::move(tx));
        rx.release();
        EXPECT_EQ(driver_round_trip(handle, catalog, 30s).error(), "Driver event loop is not running");
    }
    // Taken but dropped unanswered: the driver did not respond, at once.
    {
        auto [tx, rx] = request_channel();
        const DriverHandle handle = handle_over(std::move(tx));
        std::thread driver([&receiver = rx] { (void)receiver.recv(); });
        EXPECT_EQ(driver_round_trip(handle, catalog, 30s).error(), "Driver did not respond in time");
        driver.join();
    }
    // Never taken within the wait.
    {
        auto [tx, rx] = request_channel();
        const DriverHandle handle = handle_over(std::move(tx));
        EXPECT_EQ(driver_round_trip(handle, catalog, 20ms).error(), "Driver did not respond in time");
    }
}

TEST(DriverAccess, TheConfigViewIsTheOnePublishedLast) {
    Config config = config_default();
    config.grace_seconds = 120;
    auto published = SharedStatus::initial(config_default());
    published->store_status(published->snapshot(), build_settings_view(config));
    EXPECT_EQ(copy_config_view(*published).grace_seconds, 120u);
}

}  // namespace
}  // namespace dw
