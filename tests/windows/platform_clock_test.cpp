// The platform clock over the virtual desktop: each simulated event moves exactly the
// clocks it should.
#include "windows/platform_clock.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "windows/logon_time.hpp"
#include "winapi/simulator.hpp"
#include "winapi/windows.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

struct Reading {
    Instant utc;
    std::uint64_t total;   // 100 ns
    std::uint64_t awake;   // 100 ns
    DWORD tick;
};

Reading read(const PlatformClock& clock) {
    return {clock.now_utc(), clock.interrupt_time(), clock.unbiased_interrupt_time(), GetTickCount()};
}

std::uint64_t units(Nanos d) { return static_cast<std::uint64_t>(d.count() / 100); }

TEST(PlatformClock, ReadsTheVirtualStart) {
    sim::Desktop desktop;
    const PlatformClock clock;
    EXPECT_EQ(format_rfc3339_z(clock.now_utc()), "2026-03-02T12:00:00Z");
    EXPECT_EQ(clock.interrupt_time(), units(1h));
    EXPECT_EQ(clock.unbiased_interrupt_time(), units(1h));
    EXPECT_EQ(clock.interrupt_time_nanos(), 3600000000000u);
    EXPECT_EQ(clock.monotonic_now(), 1h);
    EXPECT_EQ(GetTickCount(), 3600000u);
    EXPECT_EQ(format_rfc3339_z(session_logon_time()), "2026-03-02T11:01:00Z");
    EXPECT_EQ(clock.local_zone()->name(), "UTC");
}

TEST(PlatformClock, EachEventMovesItsClocks) {
    struct Case {
        const char* name;
        std::function<void(sim::Desktop&)> event;
        Nanos utc;
        Nanos total;
        Nanos awake;
    };
    const Case cases[] = {
        {"advance", [](sim::Desktop& d) { d.advance(10s); }, 10s, 10s, 10s},
        {"asleep", [](sim::Desktop& d) { d.advance_asleep(2h); }, 2h, 2h, 0s},
        {"sleep with notifications", [](sim::Desktop& d) { d.sleep(2h); }, 2h, 2h, 0s},
        {"wall jumps back", [](sim::Desktop& d) { d.jump_wall(-1h); }, -1h, 0s, 0s},
        {"wall jumps ahead", [](sim::Desktop& d) { d.jump_wall(25min); }, 25min, 0s, 0s},
        {"wall set", [](sim::Desktop& d) { d.set_wall(*parse_rfc3339("2026-03-02T12:00:00.5Z")); }, 500ms, 0s, 0s},
        {"zone change", [](sim::Desktop& d) { d.set_zone(std::string_view("Asia/Kolkata")); }, 0s, 0s, 0s},
    };
    // Without QueryInterruptTime (older systems, Wine) the total is the awake time plus
    // the time asleep from the tick count: the same readings at whole milliseconds.
    for (const bool has_interrupt_time : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (has_interrupt_time ? "" : " (fallback)"));
            sim::Desktop desktop;
            if (!has_interrupt_time) desktop.fail(sim::Api::GetProcAddress, {.error = ERROR_PROC_NOT_FOUND, .times = 1});
            const PlatformClock clock;
            const Reading before = read(clock);
            c.event(desktop);
            const Reading after = read(clock);
            EXPECT_EQ(after.utc - before.utc, c.utc);
            EXPECT_EQ(after.total - before.total, units(c.total));
            EXPECT_EQ(after.awake - before.awake, units(c.awake));
            EXPECT_EQ(static_cast<DWORD>(after.tick - before.tick),
                      static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(c.total).count()));
        }
    }
}

TEST(PlatformClock, FallbackTotalNeverGoesBackAndKeepsTheAwakePrecision) {
    sim::Desktop desktop;
    desktop.fail(sim::Api::GetProcAddress, {.error = ERROR_PROC_NOT_FOUND, .times = 1});
    const PlatformClock clock;
    desktop.advance(250us);  // between two tick-count steps
    EXPECT_EQ(clock.interrupt_time(), units(1h + 250us));
    desktop.advance_asleep(90min);
    const std::uint64_t after_sleep = clock.interrupt_time();
    EXPECT_EQ(after_sleep, units(2h + 30min));  // the tick count's whole milliseconds
    desktop.advance(400us);
    EXPECT_EQ(clock.interrupt_time(), after_sleep);  // the awake part is inside the same tick
    desktop.advance(700us);
    EXPECT_EQ(clock.interrupt_time(), units(2h + 30min + 1ms));
    EXPECT_EQ(clock.unbiased_interrupt_time(), units(1h + 250us + 1100us));
}

TEST(PlatformClock, RebootRestartsTheInterruptClocksAndTheSession) {
    sim::Desktop desktop;
    const PlatformClock clock;
    desktop.advance(5h);
    const Instant before = clock.now_utc();
    const Instant old_logon = session_logon_time();
    desktop.reboot(10min);
    EXPECT_EQ(clock.now_utc() - before, 10min);
    EXPECT_EQ(clock.interrupt_time(), units(30s));
    EXPECT_EQ(clock.unbiased_interrupt_time(), units(30s));
    EXPECT_EQ(GetTickCount(), 30000u);
    EXPECT_GT(session_logon_time(), old_logon);
    EXPECT_EQ(session_logon_time(), clock.now_utc());
}

TEST(PlatformClock, LocalTimeFollowsTheSystemZone) {
    sim::DesktopOptions options;
    options.start = *parse_rfc3339("2026-03-31T22:30:00Z");
    options.zone = "Europe/Berlin";  // summer time: UTC+2
    sim::Desktop desktop(options);
    const PlatformClock clock;
    EXPECT_EQ(clock.local_month_key(), "2026-04");
    EXPECT_EQ(clock.local_date(), "2026-04-01");
    EXPECT_EQ(clock.local_time_of_day(), "00:30");
    desktop.set_zone(std::string_view("UTC"));
    EXPECT_EQ(clock.local_month_key(), "2026-03");
    EXPECT_EQ(clock.local_date(), "2026-03-31");
    EXPECT_EQ(clock.local_time_of_day(), "22:30");
    desktop.set_zone(std::string_view("Nowhere/Special"));  // unknown zones read as UTC
    EXPECT_EQ(clock.local_time_of_day(), "22:30");

    const Clock& core_clock = clock;  // what core reads
    EXPECT_EQ(core_clock.now_utc(), *parse_rfc3339("2026-03-31T22:30:00Z"));
}

}  // namespace
}  // namespace dw
