// Linking the computer and bringing the driver up the way the shell does.
#include <gtest/gtest.h>

#include "tests/e2e/support/e2e_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class Linking : public test::EndToEnd {};

TEST_F(Linking, PairingThroughThePeerStartsTheDriver) {
    start_process();
    EXPECT_FALSE(process->start_driver_if_linked());  // not linked yet: nothing starts
    EXPECT_TRUE(process->start_slot_filled());

    ASSERT_TRUE(pair());
    const auto creds = credentials();
    ASSERT_TRUE(creds && creds->session && creds->device);
    EXPECT_EQ(creds->device->base_url, peer->base_url());
    EXPECT_FALSE(process->start_slot_filled());
    EXPECT_EQ(process->driver.starts(), 1);

    // "session-connected" goes out once, after the handle was stored (from the set-up thread,
    // which may still be on its way when the handle is already there).
    ASSERT_TRUE(process->app->wait_for_emit("session-connected"));
    const auto emits = process->app->calls_of("emit");
    ASSERT_FALSE(emits.empty());
    int connected = 0;
    for (const auto& e : emits) connected += e.first == "session-connected";
    EXPECT_EQ(connected, 1);

    step();
    EXPECT_TRUE(process->driver.running());
}

TEST_F(Linking, ARestartedProgramFindsItsLink) {
    ASSERT_TRUE(pair());
    run_for(5s);
    start_process();
    EXPECT_TRUE(process->start_driver_if_linked());
    EXPECT_EQ(process->driver.starts(), 1);
    step();
    EXPECT_TRUE(process->driver.running());
}

}  // namespace
