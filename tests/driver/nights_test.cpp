// Whole nights of the running agent over the simulated desktop: kept, fallen, slept
// through in part or in full, woken into a locked session, frozen, a zone change, and a
// reboot inside the window.
#include <gtest/gtest.h>

#include "tests/driver/support/scripted_night.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;
using Call = test::RecordingAppHandle::Call;

namespace {

class Nights : public test::ScriptedNight {
protected:
    static constexpr const char* kWindowStarted =
        R"({"night":"2026-12-14","planned_end":"2026-12-15T05:00:00Z","window":"21:00-06:00"})";
    static constexpr const char* kKept = R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})";
    static constexpr const char* kNightEnded =
        R"({"last_night_started":"2026-12-14","previous_planned_end":"2026-12-15T05:00:00Z"})";
};

TEST_F(Nights, KeptNight) {
    start();
    bring_to_front(test::browser);
    run_until(local("2026-12-14 21:00"), 60s);

    EXPECT_EQ(rows(), (std::vector<StoredEvent>{
                          {"window_started", kWindowStarted, "Europe/Berlin", "2026-12-14T20:00:00+00:00"}}));
    EXPECT_EQ(file("open_window.json"),
              R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})");
    EXPECT_EQ(file("night_state.json"), R"({"last_night_started":"2026-12-14","previous_planned_end":null})");
    EXPECT_EQ(state().shared_status->snapshot().state, "monitoring");

    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows(), (std::vector<StoredEvent>{
                          {"window_started", kWindowStarted, "Europe/Berlin", "2026-12-14T20:00:00+00:00"},
                          {"window_completed", kKept, "Europe/Berlin", "2026-12-15T05:00:00+00:00"},
                      }));
    EXPECT_FALSE(file("open_window.json"));
    EXPECT_EQ(file("night_state.json"), kNightEnded);
    EXPECT_EQ(state().shared_status->snapshot().state, "idle");
    EXPECT_TRUE(app->calls_of("notify").empty());

    // The morning after: nothing starts again for that night.
    run_until(local("2026-12-15 12:00"), test::kSparse);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(Nights, FallAfterGraceRunsOut) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    step();
    EXPECT_EQ(rows().back(), (StoredEvent{"grace_started", R"({"app_id":"code.exe","grace_seconds_given":300})",
                                          "Europe/Berlin", "2026-12-14T22:00:00.050+00:00"}));
    EXPECT_TRUE(file("grace_state.json"));

    // 299 seconds in front: still counting.
    run_for(299s);
    EXPECT_EQ(state().shared_status->snapshot().grace_remaining_seconds, 1u);
    run_for(1s);
    EXPECT_EQ(rows().back(),
              (StoredEvent{"violation",
                           R"({"app_id":"code.exe","foreground_seconds":300,"grace_seconds_given":300,"window_start_local":"21:00"})",
                           "Europe/Berlin", "2026-12-14T22:05:00.050+00:00"}));
    EXPECT_EQ(app->calls_of("notify"),
              (std::vector<Call>{{"notify", "Dusk watch", "Visual Studio Code at 23:05. The wall knows."}}));
    EXPECT_EQ(state().last_violation_at, test::at("2026-12-14T22:05:00.050Z"));
    step();  // the countdown is over: its file holds the night's fall
    EXPECT_EQ(file("grace_state.json"),
              R"({"state":{"Violation":{"violation_at":"2026-12-14T22:05:00.050Z"}},"window_date":"2026-12-14"})");
    EXPECT_EQ(app->calls_of("tray_title").back(), (Call{"tray_title", "\u26A0 0", ""}));

    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows().back(),
              (StoredEvent{"window_completed", R"({"clean":false,"ended":"normal","locked_seconds":0,"unverified":false})",
                           "Europe/Berlin", "2026-12-15T05:00:00+00:00"}));
    EXPECT_EQ(app->calls_of("notify").size(), 1u);
    step();
    EXPECT_FALSE(file("grace_state.json"));  // the window is over
}

TEST_F(Nights, AsleepBeforeTheStartStartsTheWindowOnWaking) {
    start();
    run_until(local("2026-12-14 20:30"), 60s);
    sleep_until(local("2026-12-14 23:10"));
    EXPECT_TRUE(rows().empty());  // the resume found no open window to mark
    step(100ms);                  // the first clock block after waking
    EXPECT_EQ(rows(), (std::vector<StoredEvent>{{"window_started", kWindowStarted, "Europe/Berlin",
                                                 "2026-12-14T22:10:00.100+00:00"}}));
    EXPECT_EQ(state().open_window->planned_end, test::at("2026-12-15T05:00:00Z"));

    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "window_completed"}));
}

TEST_F(Nights, AsleepAcrossTheWholeWindow) {
    start();
    run_until(local("2026-12-14 20:30"), 60s);
    state().config.paused_today = true;  // a pause taken for tonight
    sleep_until(local("2026-12-15 07:00"));
    step(100ms);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(file("night_state.json"), std::nullopt);
    // The pause of the night that never started is dropped on the new day.
    EXPECT_FALSE(state().config.paused_today);
    auto saved = parse_config(file("config.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->paused_today);
}

TEST_F(Nights, SleepInsideTheWindowIsASleptGap) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);  // last heartbeat at 22:00:00
    sleep(2h);
    EXPECT_EQ(rows().back(), (StoredEvent{"monitoring_gap",
                                          R"({"from":"2026-12-14T22:00:00+00:00","kind":"slept","slept_seconds":7200,"to":"2026-12-15T00:00:00.050+00:00"})",
                                          "Europe/Berlin", "2026-12-15T00:00:00.050+00:00"}));
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows().back(), (StoredEvent{"window_completed", kKept, "Europe/Berlin", "2026-12-15T05:00:00+00:00"}));
    EXPECT_EQ(rows_of("monitoring_gap").size(), 1u);
}

TEST_F(Nights, WakingIntoALockedSessionWaitsForTheUnlock) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    step();
    run_for(100s);  // 200 s of grace left

    // The computer sleeps, the session locks while it sleeps, and it wakes locked: nobody
    // is in front of the editor, so the countdown stays paused.
    desktop.suspend();
    step();
    desktop.lock();
    ASSERT_TRUE(desktop.flush());
    step();
    desktop.advance_asleep(1h);
    desktop.resume();
    ASSERT_TRUE(desktop.flush());
    run_for(10min);
    EXPECT_TRUE(state().shared_status->snapshot().grace_paused);
    EXPECT_TRUE(rows_of("violation").empty());

    // Back at the desk: the countdown goes on with what was left.
    desktop.unlock();
    ASSERT_TRUE(desktop.flush());
    run_for(199s);
    EXPECT_TRUE(rows_of("violation").empty());
    run_for(2s);
    ASSERT_EQ(rows_of("violation").size(), 1u);
    EXPECT_NE(rows_of("violation").front().payload.find(R"("foreground_seconds":300)"), std::string::npos)
        << rows_of("violation").front().payload;
}

// The editor is left in front while the session is away as the window opens; it is
// judged as soon as the session is back inside the window.
TEST_F(Nights, AWindowOpeningOnAnAwaySessionJudgesTheEditorWhenTheSessionIsBack) {
    struct Case {
        const char* what;
        bool asleep;  // the computer sleeps from 20:40 and wakes at 23:10
        bool locked;  // the session locks at 20:40
        const char* back_at;
    };
    const Case cases[] = {
        {"locked before the window, unlocked inside it", false, true, "2026-12-14 23:10"},
        {"asleep before the window, woken locked inside it, then unlocked", true, true, "2026-12-14 23:12"},
        {"asleep before the window, woken inside it", true, false, "2026-12-14 23:10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        bring_to_front(test::vscode);
        run_until(local("2026-12-14 20:40"), 60s);
        if (c.locked) desktop.lock();
        if (c.asleep) desktop.suspend();
        ASSERT_TRUE(desktop.flush());
        step();
        step();
        if (c.asleep) {
            desktop.advance_asleep(local("2026-12-14 23:10") - now());
            desktop.resume();
            ASSERT_TRUE(desktop.flush());
        }
        run_until(local(c.back_at) - 1s);
        EXPECT_TRUE(rows_of("grace_started").empty());
        if (c.locked) {
            desktop.unlock();
            ASSERT_TRUE(desktop.flush());
        }
        run_for(2s);
        const auto started = rows_of("grace_started");
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started.front().occurred_at.substr(0, 16), format_rfc3339_z(local(c.back_at)).substr(0, 16));
        run_for(300s);
        EXPECT_EQ(rows_of("violation").size(), 1u);
    }
}

TEST_F(Nights, UnexplainedFreezeMakesTheWindowUnverified) {
    start();
    run_until(local("2026-12-14 23:00"), 20s);  // heartbeats at :00 and :30
    desktop.advance(10min);                       // the process is frozen, the computer awake
    step();
    EXPECT_EQ(rows().back(), (StoredEvent{"monitoring_gap",
                                          R"({"from":"2026-12-14T22:00:00+00:00","kind":"unexplained","slept_seconds":0,"to":"2026-12-14T22:10:00.050+00:00"})",
                                          "Europe/Berlin", "2026-12-14T22:10:00.050+00:00"}));
    EXPECT_TRUE(state().window_unverified);
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows().back(),
              (StoredEvent{"window_completed", R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":true})",
                           "Europe/Berlin", "2026-12-15T05:00:00+00:00"}));
    EXPECT_FALSE(state().window_unverified);
}

TEST_F(Nights, FreezeOutsideTheWindowRecordsNothing) {
    start();
    run_until(local("2026-12-14 20:30"), 60s);
    desktop.advance(10min);
    step();
    EXPECT_TRUE(rows().empty());
    EXPECT_FALSE(state().window_unverified);
}

TEST_F(Nights, ZoneChangeBerlinToLondonInsideTheWindow) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    desktop.set_zone("Europe/London");
    run_for(60s, 1s);
    EXPECT_EQ(rows_of("tz_changed"),
              (std::vector<StoredEvent>{{"tz_changed", R"({"from":"Europe/Berlin","in_window":true,"to":"Europe/London"})",
                                         "Europe/London", "2026-12-14T22:01:00+00:00"}}));
    // The window still ends at its stored planned end, 05:00 London time, and does not
    // start again although 05:00 lies inside the window in London.
    run_until(test::at("2026-12-15T06:30:00Z"), 60s);
    EXPECT_EQ(rows().back(), (StoredEvent{"window_completed", kKept, "Europe/London", "2026-12-15T05:00:00+00:00"}));
    EXPECT_EQ(rows_of("window_started").size(), 1u);

    // The next night starts at 21:00 London time.
    run_until(test::at("2026-12-15T21:00:00Z"), test::kSparse);
    EXPECT_EQ(rows().back(),
              (StoredEvent{"window_started", R"({"night":"2026-12-15","planned_end":"2026-12-16T06:00:00Z","window":"21:00-06:00"})",
                           "Europe/London", "2026-12-15T21:00:00+00:00"}));
}

TEST_F(Nights, RebootInsideTheWindowClosesItAfterTheGapNextMorning) {
    start();
    run_until(local("2026-12-15 01:00"), 60s);  // last heartbeat at 00:00 UTC
    reboot(local("2026-12-15 08:00") - now());
    EXPECT_EQ(rows(), (std::vector<StoredEvent>{
                          {"window_started", kWindowStarted, "Europe/Berlin", "2026-12-14T20:00:00+00:00"},
                          {"monitoring_gap",
                           R"({"from":"2026-12-15T00:00:00+00:00","kind":"powered_off","slept_seconds":0,"to":"2026-12-15T07:00:00+00:00"})",
                           "Europe/Berlin", "2026-12-15T07:00:00+00:00"},
                          {"window_completed",
                           R"({"clean":true,"ended":"after_gap","locked_seconds":0,"unverified":false})",
                           "Europe/Berlin", "2026-12-15T07:00:00+00:00"},
                      }));
    EXPECT_FALSE(file("open_window.json"));
    EXPECT_EQ(file("night_state.json"), kNightEnded);
    EXPECT_TRUE(std::holds_alternative<state::Idle>(state().enforcement));
    run_for(10min, test::kSparse);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Nights, ShortRebootInsideTheWindowResumesIt) {
    start();
    run_until(local("2026-12-15 01:00"), 60s);
    reboot(10min);
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "monitoring_gap"}));
    EXPECT_EQ(state().open_window, (OpenWindow{LocalDate{date::year{2026}, date::month{12}, date::day{14}},
                                               test::at("2026-12-14T20:00:00Z"), test::at("2026-12-15T05:00:00Z"),
                                               "Europe/Berlin"}));
    EXPECT_TRUE(std::holds_alternative<state::Monitoring>(state().enforcement));
    EXPECT_FALSE(state().window_unverified);  // a power-off is explained

    bring_to_front(test::terminal);
    step();
    EXPECT_EQ(rows().back().type, "grace_started");
    bring_to_front(test::browser);
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "monitoring_gap", "grace_started",
                                                 "grace_resolved", "window_completed"}));
    EXPECT_EQ(rows().back(), (StoredEvent{"window_completed", kKept, "Europe/Berlin", "2026-12-15T05:00:00+00:00"}));
}

}  // namespace
