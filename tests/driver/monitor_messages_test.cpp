// Monitor messages in the pass: one fed to the machine per pass, the effects that hold
// while paused, app names, the resume steps and the nabbed notification.
#include <gtest/gtest.h>

#include "core/app_settings.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;
using Call = test::RecordingAppHandle::Call;

namespace {

MonitorEvent foreground(std::string app_id, std::string display_name = {}) {
    return MonitorEvent::Foreground{ForegroundApp{std::move(app_id), std::move(display_name)}};
}

// 23:30 in Berlin, inside the window: the first clock block starts it.
class MonitorMessages : public test::DriverFixture {
protected:
    MonitorMessages() : DriverFixture(test::at("2026-12-14T22:30:00Z")) {}

    void SetUp() override {
        driver = started_driver();
        desktop.advance(100ms);
        driver->run_pass();
        ASSERT_TRUE(s().open_window);
        app->clear();
    }

    DriverState& s() { return driver->state(); }
    PassOutcome step(Nanos d = 50ms) {
        desktop.advance(d);
        return driver->run_pass();
    }
    std::vector<std::string> types() {
        std::vector<std::string> out;
        for (const auto& e : test::stored_events(*s().events)) out.push_back(e.type);
        return out;
    }

    std::unique_ptr<Driver> driver;
};

TEST_F(MonitorMessages, AtMostOneMessageIsFedPerPass) {
    monitor_tx.send(foreground("code.exe", "Visual Studio Code"));
    monitor_tx.send(foreground("firefox.exe", "Firefox"));
    step();
    const auto* grace = std::get_if<state::Grace>(&s().enforcement);
    ASSERT_TRUE(grace);
    EXPECT_FALSE(grace->paused);
    EXPECT_EQ(s().current_foreground, "code.exe");
    step();
    grace = std::get_if<state::Grace>(&s().enforcement);
    ASSERT_TRUE(grace);
    EXPECT_EQ(grace->paused_reason, PauseReason::ForegroundAway);
    EXPECT_EQ(s().current_foreground, "firefox.exe");
}

TEST_F(MonitorMessages, MessagesThatFeedNothingAreAllTakenInOnePass) {
    // The end of the session feeds nothing; the foreground after it is still fed this pass.
    monitor_tx.send(MonitorEvent::SessionEnding{});
    monitor_tx.send(foreground("code.exe"));
    step();
    EXPECT_TRUE(std::holds_alternative<state::Grace>(s().enforcement));
}

TEST_F(MonitorMessages, WhilePausedOnlyTheFlagsAndNamesFollow) {
    s().config.paused_today = true;
    const Instant zone_checked = s().last_zone_check_at;
    desktop.set_zone("Europe/London");
    monitor_tx.send(MonitorEvent::ScreenLocked{});
    monitor_tx.send(foreground("code.exe", "Visual Studio Code"));
    monitor_tx.send(MonitorEvent::SystemSuspended{});
    monitor_tx.send(MonitorEvent::SystemResumed{});
    monitor_tx.send(MonitorEvent::SessionEnding{});
    desktop.advance(50ms);
    driver->run_pass();  // no clock block in this pass

    EXPECT_FALSE(s().monitor_rx.try_recv());
    EXPECT_TRUE(s().screen_locked);
    EXPECT_FALSE(s().system_suspended);
    EXPECT_EQ(s().current_foreground, "code.exe");
    EXPECT_EQ(*display_name_of(*s().events, "code.exe"), "Visual Studio Code");
    EXPECT_TRUE(std::holds_alternative<state::Monitoring>(s().enforcement));
    // The end of the session is still recorded while paused.
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "agent_stopped"}));
    // The resume steps did not run: no zone check, no profile pass brought forward.
    EXPECT_EQ(s().last_zone_check_at, zone_checked);
    EXPECT_FALSE(s().last_profile_refresh_at);
    EXPECT_FALSE(s().publication_mark);
}

TEST_F(MonitorMessages, AppNamesAreStoredOnlyWhenTheyTellMore) {
    struct Case {
        const char* display_name;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"Visual Studio Code", "Visual Studio Code"},
        {"", std::nullopt},
        {"code.exe", std::nullopt},
        {"Code.exe", "Code.exe"},  // compared byte for byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display_name);
        ASSERT_TRUE(s().events->prepare("DELETE FROM app_names")->step());
        s().enforcement = state::Monitoring{};
        monitor_tx.send(foreground("code.exe", c.display_name));
        step();
        EXPECT_EQ(*display_name_of(*s().events, "code.exe"), c.stored);
        EXPECT_TRUE(std::holds_alternative<state::Grace>(s().enforcement));  // fed all the same
    }
}

TEST_F(MonitorMessages, ResumeTakenBeforeAnyClockBlockRecordsTheSleep) {
    step(30s);  // heartbeat at 22:30:30.150
    const Instant heartbeat = s().alive->at;
    monitor_tx.send(MonitorEvent::SystemSuspended{});
    step();
    EXPECT_TRUE(s().system_suspended);
    desktop.advance_asleep(2h);
    desktop.set_zone("Europe/London");
    monitor_tx.send(MonitorEvent::SystemResumed{});
    driver->run_pass();
    const Instant t = desktop.clocks().utc;

    const auto rows = test::stored_events(*s().events);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (StoredEvent{"tz_changed", R"({"from":"Europe/Berlin","in_window":true,"to":"Europe/London"})",
                                    "Europe/London", format_rfc3339_offset(t)}));
    EXPECT_EQ(rows[2].type, "monitoring_gap");
    EXPECT_EQ(rows[2].payload, fmt::format(R"({{"from":"{}","kind":"slept","slept_seconds":7200,"to":"{}"}})",
                                           format_rfc3339_offset(heartbeat), format_rfc3339_offset(t)));
    EXPECT_EQ(rows[2].local_tz, "Europe/London");
    EXPECT_FALSE(s().system_suspended);
    EXPECT_FALSE(s().window_unverified);
    EXPECT_EQ(s().last_clock_block_at, t);
    EXPECT_EQ(s().last_zone_check_at, t);
    EXPECT_EQ(s().last_profile_refresh_at, t - 900s);
}

TEST_F(MonitorMessages, ClockBlockBeforeTheResumeFindsTheGapItself) {
    step(30s);
    monitor_tx.send(MonitorEvent::SystemSuspended{});
    step();
    desktop.advance_asleep(2h);
    step();  // the clock block runs before the monitor reports the resume
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "monitoring_gap"}));
    monitor_tx.send(MonitorEvent::SystemResumed{});
    step();
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "monitoring_gap"}));
}

TEST_F(MonitorMessages, ShortSleepResumedBeforeAClockBlockIsStillRecorded) {
    step(30s);  // heartbeat
    step(20s);
    const Instant heartbeat = s().alive->at;
    monitor_tx.send(MonitorEvent::SystemSuspended{});
    step();
    desktop.advance_asleep(10s);
    monitor_tx.send(MonitorEvent::SystemResumed{});
    driver->run_pass();
    const auto rows = test::stored_events(*s().events);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].payload, fmt::format(R"({{"from":"{}","kind":"slept","slept_seconds":10,"to":"{}"}})",
                                           format_rfc3339_offset(heartbeat), format_rfc3339_offset(desktop.clocks().utc)));
}

TEST_F(MonitorMessages, ViolationNotification) {
    struct Case {
        const char* what;
        const char* app_id;
        bool nabbed_on;
        const char* name;  // none: no notification
    };
    const Case cases[] = {
        {"catalog application", "code.exe", true, "Visual Studio Code"},
        {"watched but not in the catalog", "tool.exe", true, "tool.exe"},
        {"nabbed notifications off", "code.exe", false, nullptr},
    };
    s().config.watched_apps.push_back("tool.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppSettings settings;
        settings.notifications.nabbed = c.nabbed_on;
        ASSERT_TRUE(save_app_settings(dir.path() / APP_SETTINGS_FILE_NAME, settings));
        s().last_violation_at.reset();
        s().enforcement = state::Monitoring{};
        app->clear();

        monitor_tx.send(foreground(c.app_id));
        step();
        for (int second = 0; second < 300; ++second) step(1s);
        EXPECT_EQ(test::stored_events(*s().events).back().type, "violation");
        EXPECT_EQ(s().last_violation_at, desktop.clocks().utc);
        std::vector<Call> want;
        if (c.name) {
            const auto local = date::make_zoned("Europe/Berlin", desktop.clocks().utc).get_local_time();
            want.push_back({"notify", "Dusk watch",
                            fmt::format("{} at {}. The wall knows.", c.name,
                                        date::format("%H:%M", date::floor<std::chrono::minutes>(local)))});
        }
        EXPECT_EQ(app->calls_of("notify"), want);
    }
}

}  // namespace
