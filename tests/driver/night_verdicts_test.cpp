// A night's verdict as laptops live: an override that runs out behind the lock screen or
// asleep, a restart behind the lock screen or on a paused night, the zone or the wall
// clock moved after a fall or during a countdown, and a crash loop. No countdown runs
// while nobody can be in front, a night starts once, and a fall stays the night's fall.
#include <gtest/gtest.h>

#include <date/tz.h>

#include <functional>
#include <set>

#include "core/json.hpp"
#include "core/streaks.hpp"
#include "desktop/driver/night.hpp"
#include "tests/driver/support/scripted_night.hpp"
#include "windows/foreground.hpp"
#include "windows/time_zone.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

class NightVerdicts : public test::ScriptedNight {
protected:
    using ScriptedNight::ScriptedNight;

    // The agent starts again as the shell starts it, with the application in front.
    void restart() {
        first_foreground.reset();
        if (HWND front = GetForegroundWindow())
            if (auto app = foreground_process_info(front)) first_foreground = app->app_id;
        start();
    }

    StatusSnapshot status() { return state().shared_status->snapshot(); }
    bool countdown_running() { return status().state == "grace" && !status().grace_paused; }

    // Runs until `t` and checks at every pass that no countdown starts or runs.
    void expect_nothing_counts_until(Instant t, Nanos every = 1s) {
        const std::size_t started = rows_of("grace_started").size();
        while (now() < t) {
            const Nanos left = t - now();
            step(left < every ? left : every);
            ASSERT_FALSE(countdown_running()) << format_rfc3339_z(now());
        }
        EXPECT_EQ(rows_of("grace_started").size(), started);
        EXPECT_TRUE(rows_of("violation").empty()) << ::testing::PrintToString(rows());
        EXPECT_TRUE(app->calls_of("notify").empty());
    }

    // The one countdown written since `before` grace_started rows started within a second
    // of `at` and ran out 300 s of front time later.
    void expect_countdown_then_fall_from(std::size_t before, Instant at) {
        run_until(at + 299s);
        auto started = rows_of("grace_started");
        ASSERT_EQ(started.size(), before + 1);
        const Instant started_at = *parse_rfc3339(started.back().occurred_at);
        EXPECT_GE(started_at, at);
        EXPECT_LE(started_at, at + 1s);
        EXPECT_TRUE(rows_of("violation").empty());
        run_for(2s);
        const auto falls = rows_of("violation");
        ASSERT_EQ(falls.size(), 1u);
        EXPECT_NE(falls.front().payload.find(R"("foreground_seconds":300)"), std::string::npos) << falls.front().payload;
    }

    void request_override() {
        ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
        step();
        ASSERT_EQ(status().state, "overridden");
    }
    void request_pause() {
        auto [tx, rx] = make_reply_channel<PauseTodayReply>();
        ASSERT_TRUE(request_tx.send(DriverCommand::RequestPauseToday{std::move(tx)}));
        step();
        ASSERT_TRUE(rx.recv_for(0ms));
        ASSERT_TRUE(state().config.paused_today);
    }

    std::vector<test::StoredEvent> completions() { return rows_of("window_completed"); }
};

// ---- An override that runs out while nobody can be in front ----

struct AwayCase {
    const char* what;
    bool lock;   // the session locks at 23:05
    bool sleep;  // the computer sleeps from 23:06
    bool woken_locked;  // it wakes at 01:00 into the lock screen
};

void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.what; }

class OverrideRunsOutWhileAway : public NightVerdicts, public ::testing::WithParamInterface<AwayCase> {};

TEST_P(OverrideRunsOutWhileAway, TheEditorIsJudgedWhenTheSessionIsBack) {
    const AwayCase& c = GetParam();
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    run_for(10s);
    request_override();  // until 23:30:10

    run_until(local("2026-12-14 23:05"));
    if (c.lock) desktop.lock();
    ASSERT_TRUE(desktop.flush());
    run_until(local("2026-12-14 23:06"));
    if (c.sleep) {
        desktop.suspend();
        ASSERT_TRUE(desktop.flush());
        step();
        if (c.woken_locked && !c.lock) {
            desktop.lock();  // Windows locks the session as it goes to sleep
            ASSERT_TRUE(desktop.flush());
            step();
        }
        desktop.advance_asleep(local("2026-12-15 01:00") - now());
        desktop.resume();
        ASSERT_TRUE(desktop.flush());
        pass();
    }
    const bool locked = c.lock || c.woken_locked;
    const Instant back = locked ? local("2026-12-15 01:10") : now();
    expect_nothing_counts_until(back);
    if (locked) {
        desktop.unlock();
        ASSERT_TRUE(desktop.flush());
    }
    expect_countdown_then_fall_from(1, back);
    EXPECT_EQ(rows_of("override_expired").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverrideRunsOutWhileAway,
                         ::testing::Values(AwayCase{"locked", true, false, false},
                                           AwayCase{"locked, then asleep, woken locked", true, true, true},
                                           AwayCase{"asleep, woken into the lock screen", false, true, true},
                                           AwayCase{"asleep, woken unlocked", false, true, false}),
                         [](const auto& info) { return std::to_string(info.index); });

// Whatever the state, what comes to the front behind the lock screen starts nothing.
TEST_F(NightVerdicts, NothingInFrontBehindTheLockScreenStartsACountdown) {
    struct Case {
        const char* what;
        bool away_pause;  // a countdown paused away from the front (else none runs)
    };
    const Case cases[] = {{"no countdown", false}, {"a countdown paused away from the front", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        bring_to_front(test::browser);
        run_until(local("2026-12-14 23:00"), 60s);
        if (c.away_pause) {
            bring_to_front(test::vscode);
            run_for(100s);
            bring_to_front(test::browser);
            step();
            ASSERT_TRUE(status().grace_paused);
        }
        const std::size_t before = rows_of("grace_started").size();
        desktop.lock();
        ASSERT_TRUE(desktop.flush());
        step();
        bring_to_front(test::vscode);  // an editor window raised behind the lock screen
        run_for(30s);
        EXPECT_FALSE(countdown_running());
        EXPECT_EQ(rows_of("grace_started").size(), before);
        desktop.unlock();
        ASSERT_TRUE(desktop.flush());
        step();
        EXPECT_TRUE(countdown_running());
    }
}

// ---- A restart behind the lock screen ----

TEST_F(NightVerdicts, ARestartBehindTheLockScreenWaitsForTheUnlock) {
    struct Case {
        const char* what;
        bool countdown;  // 100 s of a countdown were used before the lock
        bool asleep;     // the agent stopped while the computer slept, woken locked
    };
    const Case cases[] = {
        {"a countdown paused for the lock", true, false},
        {"a countdown paused for the sleep, woken locked", true, true},
        {"no countdown, the editor in front", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        bring_to_front(test::browser);
        run_until(local("2026-12-14 23:00"), 60s);
        if (c.countdown) {
            bring_to_front(test::vscode);
            step();
            run_for(100s);
        } else {
            bring_to_front(test::browser);
            step();
        }
        if (c.asleep) desktop.suspend();
        desktop.lock();
        ASSERT_TRUE(desktop.flush());
        step();
        step();
        kill();
        if (c.asleep) {
            desktop.advance_asleep(1h);
            desktop.resume();
        } else {
            desktop.advance(1min);
        }
        if (!c.countdown) bring_to_front(test::vscode);  // raised behind the lock screen
        const std::size_t before = rows_of("grace_started").size();
        restart();  // still locked
        expect_nothing_counts_until(now() + 10min);
        desktop.unlock();
        ASSERT_TRUE(desktop.flush());
        const Instant back = now();
        if (c.countdown) {
            // The countdown goes on with the 200 s it had left.
            run_until(back + 199s);
            EXPECT_TRUE(rows_of("violation").empty());
            run_for(2s);
            const auto falls = rows_of("violation");
            ASSERT_EQ(falls.size(), 1u);
            EXPECT_NE(falls.front().payload.find(R"("foreground_seconds":300)"), std::string::npos)
                << falls.front().payload;
            EXPECT_EQ(rows_of("grace_started").size(), before);
        } else {
            expect_countdown_then_fall_from(before, back);
        }
    }
}

// ---- A restart on a paused night ----

TEST_F(NightVerdicts, ARestartOnAPausedNightStartsNoCountdown) {
    struct Case {
        const char* what;
        const char* pause_at;
        bool reboot;
        Nanos off;
    };
    const Case cases[] = {
        {"quit and started again", "2026-12-14 22:00", false, 10min},
        {"the update's own restart", "2026-12-14 22:00", false, 0s},
        {"a power cut", "2026-12-14 22:00", true, 10min},
        {"paused before the window, rebooted into it", "2026-12-14 20:50", true, 20min},
        {"paused before the window, started again before it", "2026-12-14 20:50", false, 5min},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        bring_to_front(test::browser);
        run_until(local(c.pause_at), 60s);
        request_pause();
        bring_to_front(test::vscode);  // and the editor stays in front all night
        step();
        kill();
        if (c.reboot) desktop.reboot(c.off);
        else desktop.advance(c.off);
        restart();
        expect_nothing_counts_until(local("2026-12-15 06:00"), 30s);
        EXPECT_NE(status().state, "grace");
        EXPECT_EQ(rows_of("window_started").size(), 1u);
        ASSERT_EQ(completions().size(), 1u);
        EXPECT_EQ(completions().front().payload.substr(0, 14), R"({"clean":true,)");
        EXPECT_FALSE(state().config.paused_today);
    }
}

// ---- A night starts once, and its fall stays its verdict ----

TEST_F(NightVerdicts, ANightStartsOnceWhateverTheClockOrTheZoneDoes) {
    struct Case {
        const char* what;
        const char* fall_at;  // the editor comes up 300 s before
        enum { MoveWest, SetBack, SetBackADay } then;
        const char* state_after;  // the night goes on, or the set-back closed it
    };
    const Case cases[] = {
        {"a fall at 05:35 in Berlin, then a move to Los Angeles", "2026-12-15 05:35", Case::MoveWest, "violation"},
        {"a fall at 23:05, then the clock set back three hours", "2026-12-14 23:05", Case::SetBack, "idle"},
        {"a fall at 02:05, then the clock set back three hours", "2026-12-15 02:05", Case::SetBack, "violation"},
        {"a fall at 23:05, then the clock set back into the night before", "2026-12-14 23:05", Case::SetBackADay,
         "idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        desktop.set_zone("Europe/Berlin");
        // The night before was kept.
        append("window_started", test::at("2026-12-13T20:00:00Z"),
               R"({"night":"2026-12-13","planned_end":"2026-12-14T05:00:00Z","window":"21:00-06:00"})");
        append("window_completed", test::at("2026-12-14T05:00:00Z"),
               R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})");
        start();
        bring_to_front(test::browser);
        run_until(local(c.fall_at) - 300s, test::kSparse);
        bring_to_front(test::vscode);
        run_for(301s);
        ASSERT_EQ(rows_of("violation").size(), 1u);
        bring_to_front(test::browser);
        step();
        if (c.then == Case::MoveWest) desktop.set_zone("America/Los_Angeles");
        else desktop.jump_wall(c.then == Case::SetBack ? Nanos{-3h} : Nanos{-24h});
        run_for(2min);
        EXPECT_EQ(status().state, c.state_after);

        run_until(test::at("2026-12-16T16:00:00Z"), test::kSparse);  // daytime in both zones
        // Each night starts once, each start is completed once, and the fall is the verdict
        // of the completion that follows the night's start.
        const auto all = rows();
        std::size_t starts = 0;
        std::size_t ends = 0;
        std::set<std::string> nights;
        std::optional<std::string> verdict;
        bool in_tonight = false;
        for (const auto& r : all) {
            if (r.type == "window_started") {
                ++starts;
                EXPECT_TRUE(nights.insert(r.payload.substr(0, 22)).second) << "started again: " << r.payload;
                in_tonight = r.payload.find(R"("night":"2026-12-14")") != std::string::npos;
            } else if (r.type == "window_completed") {
                ++ends;
                if (in_tonight) verdict = r.payload;
                in_tonight = false;
            }
        }
        EXPECT_EQ(starts, ends);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->substr(0, 15), R"({"clean":false,)") << *verdict;
        EXPECT_NE(verdict->find(R"("unverified":false)"), std::string::npos) << *verdict;
        EXPECT_EQ(rows_of("violation").size(), 1u);
    }
}

// ---- The countdown in force crosses a zone change with what it has left ----

TEST_F(NightVerdicts, ACountdownKeepsWhatItHasLeftAcrossAMoveWest) {
    start();
    run_until(test::at("2026-12-15T04:57:19Z"), test::kSparse);
    bring_to_front(test::vscode);
    run_for(41s);  // 04:58:00 UTC, 259 s left
    desktop.set_zone("America/Los_Angeles");
    run_until(test::at("2026-12-15T05:00:00Z"));  // Berlin's planned end
    const std::uint32_t left = status().grace_remaining_seconds.value_or(0);
    ASSERT_GE(left, 139u);
    ASSERT_LE(left, 140u);
    run_for(std::chrono::seconds{left - 1});
    EXPECT_TRUE(rows_of("violation").empty());
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
    run_for(2s);
    const auto falls = rows_of("violation");
    ASSERT_EQ(falls.size(), 1u);
    EXPECT_NE(falls.front().payload.find(R"("foreground_seconds":300)"), std::string::npos) << falls.front().payload;
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
    run_until(test::at("2026-12-16T00:00:00Z"), test::kSparse);
    EXPECT_EQ(rows_of("window_started").size(), 1u);
    ASSERT_EQ(completions().size(), 1u);
    EXPECT_EQ(completions().front().payload.substr(0, 15), R"({"clean":false,)");
}

// Carried west, a countdown holds the night open only while it counts: paused by a lock,
// an away switch or a sleep at the planned end, it lets the night end there.
TEST_F(NightVerdicts, ACountdownCarriedWestThatStopsCountingLetsTheNightEnd) {
    struct Case {
        const char* what;
        std::function<void()> stop_counting;
        const char* ends_by;  // the planned end, or the first clock block after the wake
    };
    const Case cases[] = {
        {"locked", [&] { desktop.lock(); ASSERT_TRUE(desktop.flush()); }, "2026-12-15T05:00:01Z"},
        {"another application in front", [&] { bring_to_front(test::browser); }, "2026-12-15T05:00:01Z"},
        // As the account step takes a pause another computer asked for tonight.
        {"the night paused from the account", [&] { state().config.paused_today = true; }, "2026-12-15T05:00:01Z"},
        {"asleep, woken into the lock screen",
         [&] {
             desktop.lock();
             ASSERT_TRUE(desktop.flush());
             step();
             sleep(2h);
         },
         "2026-12-15T06:59:32Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        if (desktop.state().locked) desktop.unlock();
        desktop.set_zone("Europe/Berlin");
        desktop.set_wall(test::at("2026-12-15T04:50:00Z"));
        bring_to_front(test::browser);
        start();
        run_until(test::at("2026-12-15T04:57:19Z"), test::kSparse);
        bring_to_front(test::vscode);
        run_for(41s);
        desktop.set_zone("America/Los_Angeles");
        run_until(test::at("2026-12-15T04:59:30Z"));
        c.stop_counting();
        run_for(1min);  // past Berlin's planned end, 05:00 UTC
        ASSERT_EQ(rows_of("grace_started").size(), 1u);
        const auto ends = completions();
        EXPECT_EQ(ends.size(), 1u);
        if (!ends.empty()) {
            EXPECT_LE(*parse_rfc3339(ends.front().occurred_at), test::at(c.ends_by)) << ends.front().occurred_at;
        }
        EXPECT_TRUE(rows_of("violation").empty());
        kill();
    }
}

// Moved west, then stopped and started again after the old zone's end: the night ended at
// the planned end it started with, and it does not start again in the new zone.
TEST_F(NightVerdicts, AMoveWestThenARestartPastTheOldEndLeavesTheNightEnded) {
    start();
    bring_to_front(test::browser);
    run_until(test::at("2026-12-15T04:58:00Z"), test::kSparse);
    desktop.set_zone("America/Los_Angeles");
    run_for(1min);
    kill();
    desktop.advance(10min);  // 21:09 in Los Angeles
    restart();
    EXPECT_FALSE(state().open_window);
    bring_to_front(test::vscode);
    run_for(301s);
    EXPECT_TRUE(rows_of("violation").empty());
    run_until(test::at("2026-12-15T16:00:00Z"), test::kSparse);
    EXPECT_EQ(rows_of("window_started").size(), 1u);
    ASSERT_EQ(completions().size(), 1u);
    EXPECT_EQ(completions().front().payload.substr(0, 14), R"({"clean":true,)");
}

class NightVerdictsInLosAngeles : public NightVerdicts {
protected:
    NightVerdictsInLosAngeles() : NightVerdicts(test::at("2026-12-15T03:00:00Z"), "America/Los_Angeles") {}
};

// A move east whose new night opens as the old one ends: the countdown goes on in it.
TEST_F(NightVerdictsInLosAngeles, ACountdownKeepsWhatItHasLeftIntoTheNightThatOpensAtOnce) {
    start();
    run_until(test::at("2026-12-15T13:57:19Z"), test::kSparse);
    bring_to_front(test::vscode);
    run_for(41s);
    desktop.set_zone("Asia/Tokyo");  // 22:58 in Tokyo
    run_until(test::at("2026-12-15T14:00:01Z"));
    EXPECT_EQ(types(), (Strings{"window_started", "grace_started", "tz_changed", "window_completed", "window_started"}));
    run_until(test::at("2026-12-15T14:02:18Z"));
    EXPECT_TRUE(rows_of("violation").empty());
    run_for(2s);
    EXPECT_EQ(rows_of("violation").size(), 1u);
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
}

// ---- A crash loop ----

TEST_F(NightVerdicts, ACrashLoopIsNoLongGap) {
    struct Case {
        const char* what;
        bool fall;         // the night fell at 23:05 before the loop
        bool then_frozen;  // and afterwards the agent froze for ten minutes
    };
    const Case cases[] = {
        {"a kept night", false, false},
        {"a fallen night", true, false},
        {"a fallen night, then a long unexplained gap", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        bring_to_front(test::browser);
        run_until(local("2026-12-14 23:00"), 60s);
        if (c.fall) {
            bring_to_front(test::vscode);
            run_for(301s);
            ASSERT_EQ(rows_of("violation").size(), 1u);
            bring_to_front(test::browser);
        }
        run_until(local("2026-12-14 23:10"), 60s);
        for (int i = 0; i < 12; ++i) {
            run_for(15s);
            kill();
            desktop.advance(5s);
            restart();
        }
        // Every restart's gap runs from the previous start, 20 s earlier.
        const auto gaps = rows_of("monitoring_gap");
        EXPECT_EQ(gaps.size(), 12u);
        for (const auto& gap : gaps) {
            const auto p = json::parse(gap.payload);
            ASSERT_TRUE(p);
            const json::Value* from_text = p->find("from");
            ASSERT_TRUE(from_text && from_text->is_string());
            const Instant from = *parse_rfc3339(from_text->text);
            EXPECT_LT(*parse_rfc3339(gap.occurred_at) - from, 30s) << gap.payload;
        }
        EXPECT_FALSE(state().window_unverified);
        if (c.then_frozen) {
            run_for(1min);
            desktop.advance(10min);
            step();
            EXPECT_NE(rows_of("monitoring_gap").back().payload.find(R"("kind":"unexplained")"), std::string::npos);
            EXPECT_TRUE(state().window_unverified);  // the completion still reads a fall
        }
        run_until(local("2026-12-15 06:00"), test::kSparse);
        ASSERT_EQ(completions().size(), 1u);
        EXPECT_EQ(completions().front().payload,
                  c.fall ? R"({"clean":false,"ended":"normal","locked_seconds":0,"unverified":false})"
                         : R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})");
    }
}

}  // namespace
