// A night survives the agent stopping and starting again inside it, as a laptop lives: a
// quit, the update's own restart, a reboot or a power cut, while the computer sleeps or
// the screen is locked. The countdown counts only front time, a paid override runs to its
// own end, and the night's fall stays the night's fall.
#include <gtest/gtest.h>

#include <date/tz.h>

#include "core/streaks.hpp"
#include "desktop/driver/night.hpp"
#include "tests/driver/support/scripted_night.hpp"
#include "windows/foreground.hpp"
#include "windows/time_zone.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

namespace {

class NightAcrossRestarts : public test::ScriptedNight {
protected:
    // The agent starts again as the shell starts it, with the application in front.
    void restart() {
        first_foreground.reset();
        if (HWND front = GetForegroundWindow())
            if (auto app = foreground_process_info(front)) first_foreground = app->app_id;
        start();
    }

    StatusSnapshot status() { return state().shared_status->snapshot(); }

    // The editor comes up at 23:00 and has been in front for 100 s of its 300.
    void hundred_seconds_of_grace_used() {
        run_until(local("2026-12-14 23:00"), 60s);
        bring_to_front(test::vscode);
        step();
        ASSERT_EQ(rows().back().type, "grace_started");
        run_for(100s);
        ASSERT_EQ(status().grace_remaining_seconds, 200u);
    }

    // The editor, in front since the restart, falls after `left` more seconds, once.
    void expect_fall_after(Nanos left) {
        run_for(left - 1s);
        EXPECT_TRUE(rows_of("violation").empty());
        run_for(1s);
        const auto falls = rows_of("violation");
        ASSERT_EQ(falls.size(), 1u);
        EXPECT_NE(falls.front().payload.find(R"("foreground_seconds":300)"), std::string::npos) << falls.front().payload;
    }

};

// How the agent stops and starts again, 100 s into a countdown.
struct StopCase {
    const char* what;
    enum { Running, Asleep, Locked } during;
    enum { Quit, PowerCut } how;
    Nanos off;
    Nanos left;  // front time the countdown has left after the restart
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }

class CountdownAcrossARestart : public NightAcrossRestarts, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CountdownAcrossARestart, CountsOnlyFrontTimeAndFollowsThePresent) {
    const StopCase& c = GetParam();
    start();
    hundred_seconds_of_grace_used();

    if (c.during == StopCase::Asleep) desktop.suspend();
    if (c.during == StopCase::Locked) desktop.lock();
    if (c.during != StopCase::Running) {
        ASSERT_TRUE(desktop.flush());
        step();
        ASSERT_TRUE(status().grace_paused);
    }
    kill();
    if (c.how == StopCase::PowerCut) desktop.reboot(c.off);
    else if (c.during == StopCase::Asleep) desktop.advance_asleep(c.off);
    else desktop.advance(c.off);
    // The agent comes back after the wake or the unlock, with the editor still in front.
    if (c.during == StopCase::Asleep && c.how == StopCase::Quit) desktop.resume();
    if (c.during == StopCase::Locked && c.how == StopCase::Quit) desktop.unlock();
    restart();

    EXPECT_EQ(rows_of("grace_started").size(), 1u);
    EXPECT_EQ(status().state, "grace");
    EXPECT_FALSE(status().grace_paused);
    step();
    EXPECT_TRUE(rows_of("violation").empty());
    expect_fall_after(c.left - 50ms);
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CountdownAcrossARestart,
    ::testing::Values(StopCase{"the update's own restart", StopCase::Running, StopCase::Quit, 0s, 200s},
                      StopCase{"quit and started again ten minutes later", StopCase::Running, StopCase::Quit, 10min, 200s},
                      StopCase{"a power cut of ten minutes", StopCase::Running, StopCase::PowerCut, 10min, 200s},
                      StopCase{"stopped while asleep, started after the wake", StopCase::Asleep, StopCase::Quit, 1h, 200s},
                      StopCase{"stopped while locked, started after the unlock", StopCase::Locked, StopCase::Quit, 10min, 200s},
                      StopCase{"the power cut while asleep", StopCase::Asleep, StopCase::PowerCut, 1h, 200s}),
    [](const auto& info) { return std::to_string(info.index); });

// A crash loop, or someone quitting and starting the program again and again, never wins
// back front time: each run's passes count, however short the run.
TEST_F(NightAcrossRestarts, ShortRunsOneAfterAnotherEachCountTheirFrontTime) {
    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quit each time" : "killed each time");
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        bring_to_front(test::browser);
        restart();
        run_until(local("2026-12-14 23:00"), 60s);
        bring_to_front(test::vscode);
        step();
        ASSERT_EQ(rows().back().type, "grace_started");
        Nanos front{};
        for (int run = 0; run < 40; ++run) {
            run_for(700ms, 50ms);
            front += 700ms;
            if (quits) {
                auto [tx, rx] = make_reply_channel<MonitorReceiver>();
                ASSERT_TRUE(request_tx.send(DriverCommand::Stop{std::move(tx)}));
                step();
                front += 50ms;
            }
            kill();
            desktop.advance(3s);
            restart();
            step();
            front += 50ms;
        }
        // The countdown shows the whole seconds left of what all the runs used.
        ASSERT_TRUE(status().grace_remaining_seconds);
        const auto used = std::chrono::seconds{300 - *status().grace_remaining_seconds};
        EXPECT_GE(used, front - 1s) << "front time " << front.count() / 1'000'000 << " ms";
        EXPECT_LE(used, front + 1s);
        expect_fall_after(300s - front);
    }
}

TEST_F(NightAcrossRestarts, ACountdownPausedForTheLockWaitsForTheEditorWhenAnotherAppIsInFront) {
    for (const bool asleep : {false, true}) {
        SCOPED_TRACE(asleep ? "asleep" : "locked");
        reset_folder();
        desktop.set_wall(test::at("2026-12-14T19:00:00Z"));
        start();
        hundred_seconds_of_grace_used();
        asleep ? desktop.suspend() : desktop.lock();
        ASSERT_TRUE(desktop.flush());
        step();
        kill();
        asleep ? desktop.advance_asleep(1h) : desktop.advance(1h);
        asleep ? desktop.resume() : desktop.unlock();
        bring_to_front(test::browser);
        restart();

        // Away from the front: paused, and dropped after the away limit.
        EXPECT_TRUE(status().grace_paused);
        run_for(119s);
        EXPECT_TRUE(status().grace_paused);
        run_for(1s);
        EXPECT_EQ(types().back(), "grace_resolved");
        EXPECT_EQ(status().state, "monitoring");
        EXPECT_TRUE(rows_of("violation").empty());
    }
}

TEST_F(NightAcrossRestarts, AnAwayPauseResumesWhenTheEditorIsInFrontAtTheRestart) {
    start();
    hundred_seconds_of_grace_used();
    bring_to_front(test::browser);
    step();
    ASSERT_TRUE(status().grace_paused);
    kill();
    bring_to_front(test::vscode);
    restart();
    EXPECT_FALSE(status().grace_paused);
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
    expect_fall_after(200s - 50ms);
}

// How the agent stops and starts again after the night's fall.
struct AfterFallCase {
    const char* what;
    bool session_ends;  // Windows ends the session first (a reboot), or the power just goes
    bool reboot;
    Nanos off;
    bool grace_file_lost = false;  // only the log remembers the fall
};

void PrintTo(const AfterFallCase& c, std::ostream* os) { *os << c.what; }

class FallAcrossARestart : public NightAcrossRestarts, public ::testing::WithParamInterface<AfterFallCase> {};

TEST_P(FallAcrossARestart, StaysTheNightsFall) {
    const AfterFallCase& c = GetParam();
    // The night before was kept.
    append("window_started", test::at("2026-12-13T20:00:00Z"),
           R"({"night":"2026-12-13","planned_end":"2026-12-14T05:00:00Z","window":"21:00-06:00"})");
    append("window_completed", test::at("2026-12-14T05:00:00Z"),
           R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})");
    start();
    hundred_seconds_of_grace_used();
    run_for(200s);
    ASSERT_EQ(rows_of("violation").size(), 1u);
    run_until(local("2026-12-14 23:30"), 60s);
    ASSERT_EQ(app->calls_of("notify").size(), 1u);

    if (c.session_ends) {
        (void)desktop.end_session();
        step();
    }
    kill();
    if (c.reboot) desktop.reboot(c.off);
    else desktop.advance(c.off);
    if (c.grace_file_lost) std::filesystem::remove(dir.path() / "grace_state.json");
    restart();

    EXPECT_EQ(status().state, "violation");
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
    EXPECT_EQ(rows_of("violation").size(), 1u);
    EXPECT_EQ(app->calls_of("notify").size(), 1u);
    EXPECT_EQ(rows().back().type, "window_completed");
    EXPECT_EQ(rows().back().payload.substr(0, 15), R"({"clean":false,)");
    EXPECT_EQ(current_streak(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallAcrossARestart,
    ::testing::Values(AfterFallCase{"quit and started again", false, false, 2min},
                      AfterFallCase{"the update's own restart", false, false, 0s},
                      AfterFallCase{"a reboot", true, true, 3min},
                      AfterFallCase{"a power cut", false, true, 10min},
                      AfterFallCase{"a power cut that lost the state file", false, true, 10min, true}),
    [](const auto& info) { return std::to_string(info.index); });

// How the agent stops and starts again during a paid override.
struct OverrideCase {
    const char* what;
    bool reboot;
    Nanos off;
};

void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.what; }

class OverrideAcrossARestart : public NightAcrossRestarts, public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(OverrideAcrossARestart, EndsAtItsOwnUntil) {
    const OverrideCase& c = GetParam();
    start();
    hundred_seconds_of_grace_used();
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    step();
    ASSERT_EQ(status().state, "overridden");
    const Instant until = std::get<state::Overridden>(state().enforcement).until;
    run_for(10min);

    kill();
    if (c.reboot) desktop.reboot(c.off);
    else desktop.advance(c.off);
    restart();
    EXPECT_EQ(status().state, "overridden");
    EXPECT_EQ(state().enforcement, (EnforcementState{state::Overridden{"code.exe", until, true}}));

    const std::size_t before = rows().size();
    run_until(until - 1s);
    EXPECT_EQ(status().state, "overridden");
    run_until(until + 301s);
    auto all = types();
    EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (Strings{"override_expired", "grace_started", "violation"}));
    EXPECT_EQ(rows_of("override_used").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OverrideAcrossARestart,
                         ::testing::Values(OverrideCase{"the update's own restart", false, 0s},
                                           OverrideCase{"quit and started again", false, 3min},
                                           OverrideCase{"a power cut", true, 5min}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
