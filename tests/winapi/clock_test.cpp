// The host clock mode: it follows the host's clocks at the chosen rate.
#include <gtest/gtest.h>
#include <time.h>

#include "winapi/simulator.hpp"

namespace dw::sim {
namespace {

Nanos monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

TEST(HostClock, RunsAtItsRate) {
    DesktopOptions options;
    options.clock = ClockMode::Host;
    Desktop desktop(options);
    EXPECT_EQ(desktop.state().clock, ClockMode::Host);
    ASSERT_TRUE(desktop.set_rate(1000.0));

    // The simulated awake time between two readings is the host's time between them,
    // a thousand times over.
    const Nanos outer_start = monotonic();
    const ULONGLONG first = desktop.clocks().unbiased_interrupt_time;
    const Nanos inner_start = monotonic();
    const Nanos inner_end = monotonic();
    const ULONGLONG second = desktop.clocks().unbiased_interrupt_time;
    const Nanos outer_end = monotonic();
    const auto simulated = Nanos(static_cast<Nanos::rep>((second - first) * 100));
    EXPECT_GE(simulated + Nanos(200), (inner_end - inner_start) * 1000);
    EXPECT_LE(simulated, (outer_end - outer_start) * 1000 + Nanos(200));

    // Offsets apply on top of the host's clocks.
    const Instant before = desktop.clocks().utc;
    desktop.jump_wall(std::chrono::hours(24));
    EXPECT_GE(desktop.clocks().utc - before, std::chrono::hours(24));
    EXPECT_FALSE(desktop.set_rate(0));
    EXPECT_FALSE(desktop.set_rate(-2));
}

TEST(VirtualClock, HasNoRateAndStandsStill) {
    Desktop desktop;
    EXPECT_FALSE(desktop.set_rate(2));
    const ClockReading a = desktop.clocks();
    const ClockReading b = desktop.clocks();
    EXPECT_EQ(a.utc, b.utc);
    EXPECT_EQ(a.interrupt_time, b.interrupt_time);
    desktop.advance(Nanos(-5));  // time does not run backwards
    EXPECT_EQ(desktop.clocks().interrupt_time, a.interrupt_time);
}

}  // namespace
}  // namespace dw::sim
