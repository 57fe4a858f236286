// alive.json, the gap classification and the time-zone check.
#include "desktop/driver/heartbeat.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "desktop/driver/driver_state.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;

namespace {

constexpr std::uint64_t kSec = 1'000'000'000;

class Heartbeat : public test::DriverFixture {
protected:
    void SetUp() override { driver = started_driver(); }
    DriverState& s() { return driver->state(); }
    void step(Nanos d) {
        desktop.advance(d);
        driver->run_pass();
    }
    std::optional<std::string> alive_file() const {
        auto text = read_file(dir.path() / ALIVE_FILE_NAME);
        if (!text) return std::nullopt;
        return *text;
    }
    std::unique_ptr<Driver> driver;
};

TEST_F(Heartbeat, AliveFileEveryThirtySeconds) {
    // A start is a moment the agent was known alive.
    EXPECT_EQ(alive_file(),
              R"({"at":"2026-12-14T19:00:00Z","mono_awake":3600000000000,"mono_total":3600000000000,"boot_id":"2026-12-14T18:01:00+00:00"})");
    step(29s);
    EXPECT_EQ(s().alive->at, test::at("2026-12-14T19:00:00Z"));
    step(1s);
    // An hour after boot at the start, logged on a minute after boot.
    EXPECT_EQ(alive_file(),
              R"({"at":"2026-12-14T19:00:30Z","mono_awake":3630000000000,"mono_total":3630000000000,"boot_id":"2026-12-14T18:01:00+00:00"})");
    desktop.advance_asleep(5s);  // only the total clock counts sleep
    step(24s);
    EXPECT_EQ(s().alive->at, test::at("2026-12-14T19:00:30Z"));
    step(1s);
    EXPECT_EQ(alive_file(),
              R"({"at":"2026-12-14T19:01:00Z","mono_awake":3655000000000,"mono_total":3660000000000,"boot_id":"2026-12-14T18:01:00+00:00"})");
    EXPECT_EQ(parse_alive_state(*alive_file()), s().alive);
}

TEST_F(Heartbeat, UnreadableLogonTimeGivesTheEpoch) {
    desktop.fail(sim::Api::WTSQuerySessionInformationW);
    step(30s);
    EXPECT_NE(alive_file()->find(R"("boot_id":"1970-01-01T00:00:00+00:00")"), std::string::npos);
}

TEST_F(Heartbeat, AliveFileReading) {
    const AliveState alive{test::at("2026-12-14T19:00:30.5Z"), 7, 9, "2026-12-14T18:01:00+00:00"};
    EXPECT_EQ(parse_alive_state(serialize_alive_state(alive)), alive);
    EXPECT_EQ(parse_alive_state(R"(["2026-12-14T20:00:30.5+01:00",7,9,"2026-12-14T18:01:00+00:00"])"), alive);
    EXPECT_EQ(parse_alive_state(R"({"boot_id":"b","at":"2026-12-14T19:00:30.5Z","x":[1],"mono_total":9,"mono_awake":7})"),
              (AliveState{alive.at, 7, 9, "b"}));
    for (const char* bad : {"", "{", R"({"at":"2026-12-14T19:00:30Z","mono_awake":1,"mono_total":2})",
                            R"({"at":"yesterday","mono_awake":1,"mono_total":2,"boot_id":"b"})",
                            R"({"at":"2026-12-14T19:00:30Z","mono_awake":-1,"mono_total":2,"boot_id":"b"})",
                            R"({"at":"2026-12-14T19:00:30Z","at":"2026-12-14T19:00:30Z","mono_awake":1,"mono_total":2,"boot_id":"b"})"})
        EXPECT_EQ(parse_alive_state(bad), std::nullopt) << bad;
}

TEST_F(Heartbeat, GapCheckNeedsMoreThanTwoMinutesBetweenClockBlocks) {
    // Inside tonight's window, the heartbeat written at the last block.
    desktop.set_wall(test::at("2026-12-14T20:00:00Z"));
    step(100ms);
    ASSERT_TRUE(s().open_window);
    for (auto freeze : {120s, 121s}) {
        SCOPED_TRACE(freeze.count());
        step(30s);
        ASSERT_EQ(s().alive->at, s().last_clock_block_at);
        const auto before = test::stored_events(*s().events).size();
        step(freeze);
        EXPECT_EQ(test::stored_events(*s().events).size(), before + (freeze == 121s ? 1 : 0));
        EXPECT_EQ(s().window_unverified, freeze == 121s);
    }
}

// check_monitoring_gap at the clock's current instant, with an alive record whose
// interrupt clocks lie `awake` and `total` seconds behind the clocks now.
struct GapCase {
    const char* what;
    bool alive;
    Nanos from_before_to;
    std::int64_t awake;
    std::int64_t total;
    Nanos logon_before_to;
    Nanos window_start_before_to;  // zero: no window open
    std::optional<std::string> kind;  // none: nothing recorded
    std::int64_t slept_seconds;
    bool unverified;
};

TEST_F(Heartbeat, GapClassificationAndOverlap) {
    const GapCase cases[] = {
        {"two hours asleep", true, 2h, 1, 7201, 10h, 3h, "slept", 7200, false},
        {"frozen ten minutes", true, 10min, 600, 600, 10h, 3h, "unexplained", 0, true},
        {"sleep covers all but 90 s", true, 1000s, 90, 1000, 10h, 3h, "slept", 910, false},
        {"sleep covers all but 91 s", true, 1000s, 91, 1000, 10h, 3h, "unexplained", 909, true},
        {"starts 30 s before the window, 100 s inside it", true, 130s, 130, 130, 10h, 100s, "unexplained", 0, false},
        {"ends 120 s into the window", true, 130s, 130, 130, 10h, 120s, "unexplained", 0, true},
        {"no window open", true, 10min, 600, 600, 10h, Nanos::zero(), std::nullopt, 0, false},
        {"logged on during the gap", true, 10min, 600, 600, 5min, 3h, "powered_off", 0, false},
        {"clocks behind the record after a restart", true, 10min, -50, -50, 10h, 3h, "unexplained", 0, true},
        {"no alive record", false, 10min, 0, 0, 10h, 3h, "unexplained", 0, true},
        {"no alive record, logged on during the gap", false, 10min, 0, 0, 5min, 3h, "powered_off", 0, false},
        {"empty stretch", true, Nanos::zero(), 0, 0, 10h, 3h, std::nullopt, 0, false},
    };
    desktop.advance(10h);  // interrupt clocks well past every record below
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& st = s();
        const Instant to = desktop.clocks().utc;
        const Instant from = to - c.from_before_to;
        desktop.set_logon_time(to - c.logon_before_to);
        st.alive.reset();
        if (c.alive) {
            const auto awake_now = st.clock.unbiased_interrupt_time_nanos();
            const auto total_now = st.clock.interrupt_time_nanos();
            st.alive = AliveState{from, awake_now - std::uint64_t(c.awake * std::int64_t(kSec)),
                                  total_now - std::uint64_t(c.total * std::int64_t(kSec)), "boot"};
        }
        st.open_window.reset();
        if (c.window_start_before_to != Nanos::zero())
            st.open_window = OpenWindow{{}, to - c.window_start_before_to, to + 5h, "Europe/Berlin"};
        st.window_unverified = false;
        ASSERT_TRUE(st.events->prepare("DELETE FROM events")->step());

        check_monitoring_gap(st, from, to);
        std::vector<StoredEvent> want;
        if (c.kind)
            want.push_back({"monitoring_gap",
                            fmt::format(R"({{"from":"{}","kind":"{}","slept_seconds":{},"to":"{}"}})",
                                        format_rfc3339_offset(from), *c.kind, c.slept_seconds, format_rfc3339_offset(to)),
                            "Europe/Berlin", format_rfc3339_offset(to)});
        EXPECT_EQ(test::stored_events(*st.events), want);
        EXPECT_EQ(st.window_unverified, c.unverified);
        desktop.advance(1h);
    }
}

TEST_F(Heartbeat, ZoneCheckEveryMinute) {
    desktop.set_zone("Europe/London");
    step(59s);
    EXPECT_EQ(s().current_tz->name(), "Europe/Berlin");
    step(1s);
    EXPECT_EQ(s().current_tz->name(), "Europe/London");
    EXPECT_EQ(test::stored_events(*s().events),
              (std::vector<StoredEvent>{{"tz_changed", R"({"from":"Europe/Berlin","in_window":false,"to":"Europe/London"})",
                                         "Europe/London", "2026-12-14T19:01:00+00:00"}}));
    step(60s);  // unchanged: nothing more
    EXPECT_EQ(test::stored_events(*s().events).size(), 1u);

    // A zone that cannot be read is UTC, and counts as a change.
    desktop.fail(sim::Api::CalendarTimeZone);
    step(60s);
    EXPECT_EQ(test::stored_events(*s().events).back(),
              (StoredEvent{"tz_changed", R"({"from":"Europe/London","in_window":false,"to":"UTC"})", "UTC",
                           "2026-12-14T19:03:00+00:00"}));
}

}  // namespace
