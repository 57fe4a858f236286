// The rules of the window step beyond a plain night: the catalog gate, the application in
// front as a window opens, paused nights and the end at the stored planned end.
#include <gtest/gtest.h>

#include "tests/driver/support/scripted_night.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;

namespace {

class WindowRules : public test::ScriptedNight {};

TEST_F(WindowRules, CatalogGateGuardsOnlyTheStart) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    step();
    // One catalog application leaves the watched list: the running night goes on.
    state().config.watched_apps.erase(state().config.watched_apps.begin());
    run_for(300s);
    EXPECT_EQ(rows_of("violation").size(), 1u);
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows().back().type, "window_completed");

    // Asleep through the next window with a pause for it: no start, the pause dropped.
    run_until(local("2026-12-15 20:30"), test::kSparse);
    state().config.paused_today = true;
    sleep_until(local("2026-12-16 07:00"));
    step(100ms);
    EXPECT_FALSE(state().config.paused_today);
    run_until(local("2026-12-16 22:00"), test::kSparse);
    EXPECT_EQ(rows_of("window_started").size(), 1u);

    // Watching the whole catalog again opens the gate at the next clock block.
    state().config = test::watching_config();
    step(100ms);
    EXPECT_EQ(rows_of("window_started").size(), 2u);
}

TEST_F(WindowRules, TheApplicationInFrontAsTheWindowOpensIsJudgedAtOnce) {
    enum class Before { Nothing, BrowserToFront, ScreenLocked };
    struct Case {
        const char* name;
        const char* start_local;  // the agent starts with the editor in front
        Before before;            // what happens before 21:00
        std::size_t graces;
    };
    const Case cases[] = {
        {"started inside the window", "2026-12-14 23:00", Before::Nothing, 1},
        {"still in the editor at 21:00", "2026-12-14 20:00", Before::Nothing, 1},
        {"moved to the browser before 21:00", "2026-12-14 20:00", Before::BrowserToFront, 0},
        {"away with the screen locked at 21:00", "2026-12-14 20:00", Before::ScreenLocked, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset_folder();
        desktop.set_wall(local(c.start_local));
        first_foreground = "code.exe";
        start();
        run_for(60s);
        if (c.before == Before::BrowserToFront) bring_to_front(test::browser);
        if (c.before == Before::ScreenLocked) {
            desktop.lock();
            ASSERT_TRUE(desktop.flush());
        }
        run_until(local("2026-12-14 23:30"), 60s);
        EXPECT_EQ(rows_of("grace_started").size(), c.graces);
        EXPECT_EQ(rows_of("window_started").size(), 1u);
        if (c.before == Before::ScreenLocked) {
            desktop.unlock();
            ASSERT_TRUE(desktop.flush());
        }
    }
}

TEST_F(WindowRules, PausedNightStartsAndEndsWithoutTicks) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    run_for(60s);
    ASSERT_TRUE(std::holds_alternative<state::Grace>(state().enforcement));

    // A pause for tonight while the countdown runs: it neither runs out nor moves on.
    state().config.paused_today = true;
    run_until(local("2026-12-15 06:00"), 60s);
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "grace_started", "window_completed"}));
    EXPECT_FALSE(state().config.paused_today);
    auto saved = parse_config(file("config.json").value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->paused_today);
    EXPECT_TRUE(std::holds_alternative<state::Idle>(state().enforcement));
}

TEST_F(WindowRules, PauseOfANightThatNeverStartedIsKeptOnTheStartUpDay) {
    // Asleep from 21:00 to 08:00 while the agent was not running, a pause taken for that
    // night: a driver started the next morning keeps the flag through that day.
    auto config = test::watching_config();
    config.paused_today = true;
    desktop.set_wall(local("2026-12-15 08:00"));
    start(config);
    run_until(local("2026-12-15 20:59"), test::kSparse);
    EXPECT_TRUE(state().config.paused_today);
    // That night runs paused, and its end clears the flag.
    run_until(local("2026-12-16 06:00"), test::kSparse);
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "window_completed"}));
    EXPECT_FALSE(state().config.paused_today);
}

TEST_F(WindowRules, BoundariesAreExactInstants) {
    start();
    run_until(test::at("2026-12-14T19:59:59.900Z"), 60s);
    EXPECT_TRUE(rows().empty());
    step(100ms);
    EXPECT_EQ(rows().front().occurred_at, "2026-12-14T20:00:00+00:00");
    run_until(test::at("2026-12-15T04:59:59.900Z"), test::kSparse);
    EXPECT_EQ(types().size(), 1u);
    step(100ms);
    EXPECT_EQ(rows().back().type, "window_completed");
    EXPECT_EQ(rows().back().occurred_at, "2026-12-15T05:00:00+00:00");
}

TEST_F(WindowRules, AsleepThroughTheEndEndsAtTheFirstBlockAfterWaking) {
    start();
    run_until(local("2026-12-15 02:00"), 60s);
    sleep_until(local("2026-12-15 08:00"));
    step(100ms);
    EXPECT_EQ(rows().back(), (StoredEvent{"window_completed",
                                          R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})",
                                          "Europe/Berlin", "2026-12-15T07:00:00.100+00:00"}));
}

}  // namespace
