#include "core/state_machine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/core/support/enforcement_state_print.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

using Events = std::vector<MachineEvent>;

// Saturday night, 20:05 UTC.
const Instant kSaturdayEvening = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + 20h + 5min;

Instant at(std::int64_t secs, std::int64_t nanos = 0) {
    return kSaturdayEvening + std::chrono::seconds(secs) + Nanos(nanos);
}
SignedDuration secs(std::int64_t s, std::uint32_t ns = 0) { return {s, ns}; }

state::Grace running(Instant started, std::string app, SignedDuration elapsed = {}) {
    return {started, std::move(app), elapsed, false, std::nullopt, std::nullopt};
}
state::Grace paused(Instant started, std::string app, SignedDuration elapsed, PauseReason reason, Instant when) {
    return {started, std::move(app), elapsed, true, reason, when};
}

Config night_config() {
    Config c;
    c.watched_apps = {"code.exe", "wt.exe", "cursor.exe"};
    c.last_month_key = "2026-03";
    return c;
}

struct Machine {
    Config config = night_config();
    FixedClock clock{kSaturdayEvening, "2026-03"};
    EnforcementState state = state::Idle{};

    Events step(StateInput in) { return state_machine_step(state, std::move(in), config, clock); }
};

// One step of a script: the clock as the step sees it, the input, and what must follow.
struct Row {
    const char* what;
    Instant clock;
    StateInput input;
    EnforcementState state;
    Events events;
};

void run_script(Machine& m, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        m.clock.set(row.clock);
        Events got = m.step(row.input);
        EXPECT_EQ(m.state, row.state) << row.what;
        EXPECT_EQ(got, row.events) << row.what;
    }
}

}  // namespace

// Tick instants and the clock disagree on purpose in this script: a rule that reads the
// wrong one ends the countdown, resolves it or keeps it at the wrong step.
TEST(StateMachineNight, ScriptedNightFromStartToFall) {
    Machine m;
    m.config.default_window.start = {20, 5};
    using P = PauseReason;
    run_script(m, {
        {"window opens", at(0), input::WindowStart{}, state::Monitoring{}, {event::WindowStarted{}}},
        {"ids compare case-sensitively", at(1), input::Foreground{"Code.exe"}, state::Monitoring{}, {}},
        {"watched app starts grace at the clock's time", at(10), input::Foreground{"code.exe"},
         running(at(10), "code.exe"), {event::GraceStarted{"code.exe", 300}}},
        {"tick inside grace", at(20), input::Tick{at(70)}, running(at(10), "code.exe"), {}},
        {"app leaves: away pause folds 90 s", at(100), input::Foreground{"firefox.exe"},
         paused(at(10), "code.exe", secs(90), P::ForegroundAway, at(100)), {}},
        {"away 119.9 s by the tick (the clock says 300 s)", at(400), input::Tick{at(219, 900'000'000)},
         paused(at(10), "code.exe", secs(90), P::ForegroundAway, at(100)), {}},
        {"same app comes back", at(205), input::Foreground{"code.exe"}, running(at(205), "code.exe", secs(90)), {}},
        {"second watched app changes nothing", at(210), input::Foreground{"wt.exe"},
         running(at(205), "code.exe", secs(90)), {}},
        {"away again", at(250), input::Foreground{"slack.exe"},
         paused(at(205), "code.exe", secs(135), P::ForegroundAway, at(250)), {}},
        {"another watched app resumes under its id", at(260), input::Foreground{"wt.exe"},
         running(at(260), "wt.exe", secs(135)), {}},
        {"299.999999999 s by the tick is not exhausted (the clock is far ahead)", at(5000),
         input::Tick{at(424, 999'999'999)}, running(at(260), "wt.exe", secs(135)), {}},
        {"300 s by the tick is exhausted (the clock says 175 s)", at(300), input::Tick{at(425)},
         state::Violation{at(425)}, {event::Violation{"wt.exe", "20:05", 300, 300}}},
        {"violation holds against foreground", at(430), input::Foreground{"code.exe"}, state::Violation{at(425)}, {}},
        {"no override from violation", at(431), input::RequestOverride{}, state::Violation{at(425)}, {}},
        {"no pause from violation", at(432), input::RequestPause{}, state::Violation{at(425)}, {}},
        {"window end after a fall is not clean", at(36000), input::WindowEnd{},
         state::Idle{}, {event::WindowCompleted{false, 0, false, false}}},
    });
    EXPECT_EQ(m.config.overrides_remaining_this_month, 2);
    EXPECT_EQ(m.config.pauses_used_this_month, 0);
}

TEST(StateMachineNight, LockAndSleepPauseAndFoldElapsedTime) {
    Machine m;
    m.state = state::Monitoring{};
    using P = PauseReason;
    run_script(m, {
        {"grace starts", at(10), input::Foreground{"code.exe"}, running(at(10), "code.exe"),
         {event::GraceStarted{"code.exe", 300}}},
        {"lock folds 30 s", at(40), input::ScreenLocked{}, paused(at(10), "code.exe", secs(30), P::ScreenLocked, at(40)),
         {}},
        {"foreground while locked is ignored", at(50), input::Foreground{"firefox.exe"},
         paused(at(10), "code.exe", secs(30), P::ScreenLocked, at(40)), {}},
        {"suspend while locked keeps the reason", at(60), input::SystemSuspended{},
         paused(at(10), "code.exe", secs(30), P::ScreenLocked, at(40)), {}},
        {"a long tick while locked neither exhausts nor resolves", at(70), input::Tick{at(4000)},
         paused(at(10), "code.exe", secs(30), P::ScreenLocked, at(40)), {}},
        {"resume does not undo a lock", at(80), input::SystemResumed{},
         paused(at(10), "code.exe", secs(30), P::ScreenLocked, at(40)), {}},
        {"unlock resumes with the same app", at(100), input::ScreenUnlocked{}, running(at(100), "code.exe", secs(30)),
         {}},
        {"suspend folds 10.5 s", at(110, 500'000'000), input::SystemSuspended{},
         paused(at(100), "code.exe", secs(40, 500'000'000), P::SystemSlept, at(110, 500'000'000)), {}},
        {"unlock does not undo a sleep", at(120), input::ScreenUnlocked{},
         paused(at(100), "code.exe", secs(40, 500'000'000), P::SystemSlept, at(110, 500'000'000)), {}},
        {"waking into a locked session keeps it paused, now for the lock", at(7100), input::SystemResumed{true},
         paused(at(100), "code.exe", secs(40, 500'000'000), P::ScreenLocked, at(110, 500'000'000)), {}},
        {"a second resume while locked changes nothing", at(7150), input::SystemResumed{true},
         paused(at(100), "code.exe", secs(40, 500'000'000), P::ScreenLocked, at(110, 500'000'000)), {}},
        {"a tick before the unlock neither exhausts nor resolves", at(7160), input::Tick{at(90000)},
         paused(at(100), "code.exe", secs(40, 500'000'000), P::ScreenLocked, at(110, 500'000'000)), {}},
        {"the unlock resumes", at(7190), input::ScreenUnlocked{}, running(at(7190), "code.exe", secs(40, 500'000'000)),
         {}},
        {"suspend again", at(7190), input::SystemSuspended{},
         paused(at(7190), "code.exe", secs(40, 500'000'000), P::SystemSlept, at(7190)), {}},
        {"resume", at(7200), input::SystemResumed{}, running(at(7200), "code.exe", secs(40, 500'000'000)), {}},
        {"leave the front", at(7210), input::Foreground{"firefox.exe"},
         paused(at(7200), "code.exe", secs(50, 500'000'000), P::ForegroundAway, at(7210)), {}},
        {"a lock keeps the away clock", at(7220), input::ScreenLocked{},
         paused(at(7200), "code.exe", secs(50, 500'000'000), P::ForegroundAway, at(7210)), {}},
        {"unlock does not resume an away pause", at(7230), input::ScreenUnlocked{},
         paused(at(7200), "code.exe", secs(50, 500'000'000), P::ForegroundAway, at(7210)), {}},
        {"120 s away by the tick resolves", at(7231), input::Tick{at(7330)}, state::Monitoring{},
         {event::GraceResolved{}}},
        {"lock outside grace is ignored", at(7240), input::ScreenLocked{}, state::Monitoring{}, {}},
        {"grace starts again", at(7250), input::Foreground{"code.exe"}, running(at(7250), "code.exe"),
         {event::GraceStarted{"code.exe", 300}}},
        {"a tick while nobody can be in front pauses a running countdown for that reason", at(7260),
         input::Tick{at(99999), P::ScreenLocked}, paused(at(7250), "code.exe", secs(10), P::ScreenLocked, at(7260)),
         {}},
        {"and never exhausts it", at(7270), input::Tick{at(99999), P::ScreenLocked},
         paused(at(7250), "code.exe", secs(10), P::ScreenLocked, at(7260)), {}},
    });
}

TEST(StateMachineNight, PauseReadsTheClockForElapsedAndPausedAt) {
    // The clock is read once for the folded time and once for `paused_at`; a clock that
    // moves between the two reads shows both reads land where they belong.
    class SteppingClock final : public Clock {
    public:
        Instant now_utc() const override { return at(100 + 5 * reads_++); }
        std::string local_month_key() const override { return "2026-03"; }
        mutable int reads_ = 0;
    };
    SteppingClock clock;
    Config config = night_config();
    EnforcementState s = running(at(10), "code.exe", secs(1));
    EXPECT_TRUE(state_machine_step(s, input::Foreground{"firefox.exe"}, config, clock).empty());
    EXPECT_EQ(s, EnforcementState{paused(at(10), "code.exe", secs(91), PauseReason::ForegroundAway, at(105))});
    EXPECT_EQ(clock.reads_, 2);
}

TEST(StateMachineExhaustion, WholeSecondsTruncatedAndComparedSigned) {
    struct Case {
        const char* what;
        std::uint32_t grace_seconds;
        bool strict;
        SignedDuration elapsed;
        Nanos since_start;  // Tick's now minus started_at
        bool exhausted;
        std::int64_t foreground_seconds;
        std::uint32_t given;
    };
    const std::int64_t two32 = std::int64_t{1} << 32;
    const Case cases[] = {
        {"just under", 300, false, {}, 299'999'999'999ns, false, 0, 300},
        {"exactly", 300, false, {}, 300s, true, 300, 300},
        {"split between stored and running time", 300, false, secs(200, 500'000'000), 99'500ms, true, 300, 300},
        {"past the end", 60, false, secs(50), 20s, true, 70, 60},
        {"strict mode gives no grace", 300, true, {}, 0ns, true, 0, 0},
        {"clock set back 1.5 s is never exhausted", 300, false, {}, -1'500ms, false, 0, 300},
        {"clock set back a day is never exhausted", 300, false, secs(200), -24h, false, 0, 300},
        {"clock set back 0.5 s is zero whole seconds", 300, false, {}, -500ms, false, 0, 300},
        {"strict mode with the clock set back", 300, true, {}, -1s, false, 0, 0},
        {"a count past 32 bits", 300, false, secs(two32 + 5), 0ns, true, two32 + 5, 300},
    };
    for (const auto& c : cases) {
        Machine m;
        m.config.grace_seconds = c.grace_seconds;
        m.config.strict_mode = c.strict;
        m.clock.set(at(-100000));  // far off: the test must use the tick
        const state::Grace before = running(at(1000), "cursor.exe", c.elapsed);
        m.state = before;
        Events got = m.step(input::Tick{at(1000) + c.since_start});
        if (c.exhausted) {
            EXPECT_EQ(m.state, EnforcementState{state::Violation{at(1000) + c.since_start}}) << c.what;
            EXPECT_EQ(got, (Events{event::Violation{"cursor.exe", "21:00", c.foreground_seconds, c.given}})) << c.what;
        } else {
            EXPECT_EQ(m.state, EnforcementState{before}) << c.what;
            EXPECT_TRUE(got.empty()) << c.what;
        }
    }
}

TEST(StateMachineWallClock, ACountdownAndAnOverrideMoveWithTheWallClock) {
    struct Case {
        const char* what;
        EnforcementState before;
        Nanos change;
        EnforcementState after;
    };
    const Case cases[] = {
        {"running countdown, clock set back an hour", running(at(0), "code.exe", secs(20)), -1h,
         running(at(-3600), "code.exe", secs(20))},
        {"away pause, clock set forward a day", paused(at(0), "code.exe", secs(20), PauseReason::ForegroundAway, at(30)),
         24h, paused(at(86400), "code.exe", secs(20), PauseReason::ForegroundAway, at(86430))},
        {"override", state::Overridden{"wt.exe", at(1800), false}, -90s, state::Overridden{"wt.exe", at(1710), false}},
        {"override held at the top", state::Overridden{"wt.exe", Instant::max() - 1s, true}, 2s,
         state::Overridden{"wt.exe", Instant::max(), true}},
        {"a violation keeps its instant", state::Violation{at(5)}, -1h, state::Violation{at(5)}},
        {"monitoring", state::Monitoring{}, 1h, state::Monitoring{}},
    };
    for (const auto& c : cases) {
        EnforcementState s = c.before;
        follow_wall_clock_change(s, c.change);
        EXPECT_EQ(s, c.after) << c.what;
    }

    // The countdown consumed 100 s of 300; an hour back and 199 s later it still runs, one
    // more second ends it.
    Machine m;
    m.state = running(at(0), "code.exe");
    EXPECT_TRUE(m.step(input::Tick{at(100)}).empty());
    follow_wall_clock_change(m.state, -1h);
    EXPECT_TRUE(m.step(input::Tick{at(100 - 3600 + 199)}).empty());
    EXPECT_EQ(m.step(input::Tick{at(100 - 3600 + 200)}),
              (Events{event::Violation{"code.exe", "21:00", 300, 300}}));
}

TEST(StateMachineExhaustion, StrictModeStartsWithZeroAndFallsOnTheNextTick) {
    Machine m;
    m.config.strict_mode = true;
    m.state = state::Monitoring{};
    EXPECT_EQ(m.step(input::Foreground{"wt.exe"}), (Events{event::GraceStarted{"wt.exe", 0}}));
    EXPECT_EQ(m.step(input::Tick{kSaturdayEvening}), (Events{event::Violation{"wt.exe", "21:00", 0, 0}}));
}

TEST(StateMachineAway, ResolvesAfterMoreThan119WholeSeconds) {
    struct Case {
        const char* what;
        state::Grace grace;
        Instant tick;
        bool resolved;
    };
    const auto away = paused(at(0), "code.exe", secs(10), PauseReason::ForegroundAway, at(100));
    state::Grace no_paused_at = away;
    no_paused_at.paused_at.reset();
    const Case cases[] = {
        {"119.9 s", away, at(219, 900'000'000), false},
        {"119.999999999 s", away, at(219, 999'999'999), false},
        {"120 s", away, at(220), true},
        {"a day", away, at(86500), true},
        {"clock set back", away, at(-100), false},
        {"locked pauses never resolve", paused(at(0), "code.exe", secs(10), PauseReason::ScreenLocked, at(100)),
         at(86500), false},
        {"slept pauses never resolve", paused(at(0), "code.exe", secs(10), PauseReason::SystemSlept, at(100)),
         at(86500), false},
        {"an away pause without paused_at never resolves", no_paused_at, at(86500), false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.clock.set(at(100));  // the clock says no time has passed: the tick must decide
        m.state = c.grace;
        Events got = m.step(input::Tick{c.tick});
        if (c.resolved) {
            EXPECT_EQ(m.state, EnforcementState{state::Monitoring{}}) << c.what;
            EXPECT_EQ(got, (Events{event::GraceResolved{}})) << c.what;
        } else {
            EXPECT_EQ(m.state, EnforcementState{c.grace}) << c.what;
            EXPECT_TRUE(got.empty()) << c.what;
        }
    }
}

// The override's application counts as in front unless its countdown was paused because
// it left the front: then its expiry starts no countdown for an application not in front.
TEST(StateMachineOverride, GrantedFromGraceForThirtyMinutesOfTheClock) {
    struct Case {
        const char* what;
        EnforcementState grace;
        bool in_front;
    };
    const Case cases[] = {
        {"running", running(at(0), "wt.exe"), true},
        {"paused as locked", paused(at(0), "wt.exe", secs(5), PauseReason::ScreenLocked, at(5)), true},
        {"paused as away", paused(at(0), "wt.exe", secs(5), PauseReason::ForegroundAway, at(5)), false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.state = c.grace;
        m.clock.set(at(60));
        EXPECT_EQ(m.step(input::RequestOverride{}), (Events{event::OverrideUsed{}})) << c.what;
        EXPECT_EQ(m.state, (EnforcementState{state::Overridden{"wt.exe", at(1860), c.in_front}})) << c.what;
        EXPECT_EQ(m.config.overrides_remaining_this_month, 1) << c.what;
        m.clock.set(at(1860));
        const auto expired = m.step(input::Tick{at(1860)});
        ASSERT_FALSE(expired.empty()) << c.what;
        EXPECT_EQ(expired.size(), c.in_front ? 2u : 1u) << c.what;
        EXPECT_EQ(std::holds_alternative<state::Grace>(m.state), c.in_front) << c.what;
    }
}

TEST(StateMachineOverride, RefusedWithoutAllowanceOrOutsideGrace) {
    struct Case {
        const char* what;
        EnforcementState state;
        std::uint8_t left;
    };
    const Case cases[] = {
        {"none left", running(at(0), "wt.exe"), 0},
        {"monitoring", state::Monitoring{}, 2},
        {"idle", state::Idle{}, 2},
        {"already overridden", state::Overridden{"wt.exe", at(1800), true}, 1},
        {"resolved", state::Resolved{}, 2},
    };
    for (const auto& c : cases) {
        Machine m;
        m.state = c.state;
        m.config.overrides_remaining_this_month = c.left;
        EXPECT_TRUE(m.step(input::RequestOverride{}).empty()) << c.what;
        EXPECT_EQ(m.state, c.state) << c.what;
        EXPECT_EQ(m.config.overrides_remaining_this_month, c.left) << c.what;
    }
}

TEST(StateMachineOverride, ForegroundWhileOverridden) {
    Machine m;
    m.state = state::Overridden{"wt.exe", at(1800), true};
    run_script(m, {
        {"unwatched app in front", at(10), input::Foreground{"firefox.exe"},
         state::Overridden{"wt.exe", at(1800), false}, {}},
        {"the overridden app again", at(20), input::Foreground{"wt.exe"}, state::Overridden{"wt.exe", at(1800), true},
         {}},
        {"lock keeps the override running", at(30), input::ScreenLocked{}, state::Overridden{"wt.exe", at(1800), true},
         {}},
        {"a tick before the end", at(40), input::Tick{at(1799, 999'999'999)},
         state::Overridden{"wt.exe", at(1800), true}, {}},
        {"another watched app drops the override at the clock's time", at(50), input::Foreground{"code.exe"},
         running(at(50), "code.exe"), {event::GraceStarted{"code.exe", 300}}},
    });
}

TEST(StateMachineOverride, ExpiresAtItsEndByTheTick) {
    // The clock stays before `until`: only the tick's instant may expire the override.
    // Behind the lock screen or asleep nobody is in front, so no countdown starts: the
    // application is judged when the session is back.
    struct Case {
        bool in_front;
        std::optional<PauseReason> away;
    };
    for (const Case c : {Case{true, std::nullopt}, Case{false, std::nullopt}, Case{true, PauseReason::ScreenLocked},
                         Case{true, PauseReason::SystemSlept}}) {
        const bool in_front = c.in_front && !c.away;
        Machine m;
        m.clock.set(at(0));
        m.state = state::Overridden{"wt.exe", at(1800), c.in_front};
        Events got = m.step(input::Tick{at(1800), c.away});
        if (in_front) {
            EXPECT_EQ(got, (Events{event::OverrideExpired{}, event::GraceStarted{"wt.exe", 300}}));
            EXPECT_EQ(m.state, EnforcementState{running(at(1800), "wt.exe")});
        } else {
            EXPECT_EQ(got, (Events{event::OverrideExpired{}}));
            EXPECT_EQ(m.state, EnforcementState{state::Monitoring{}});
        }
    }
}

TEST(StateMachineAllowances, NewMonthResetsBeforeTheTransition) {
    Machine m;
    m.config.overrides_remaining_this_month = 0;
    m.config.pauses_used_this_month = 4;
    m.config.last_month_key = "2026-02";
    m.state = running(at(0), "code.exe");
    EXPECT_EQ(m.step(input::RequestOverride{}), (Events{event::OverrideUsed{}}));
    EXPECT_EQ(m.config.overrides_remaining_this_month, 1);
    EXPECT_EQ(m.config.pauses_used_this_month, 0);
    EXPECT_EQ(m.config.last_month_key, "2026-03");
}

TEST(StateMachineAllowances, MonthKeyDecidesTheReset) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        bool resets;
    };
    const Case cases[] = {
        {"absent key", std::nullopt, true},
        {"previous month", "2026-02", true},
        {"same month last year", "2025-03", true},
        {"same month", "2026-03", false},
    };
    for (const auto& c : cases) {
        Machine m;
        m.config.last_month_key = c.stored;
        m.config.overrides_remaining_this_month = 0;
        m.config.pauses_used_this_month = 3;
        m.config.paused_today = true;
        EXPECT_TRUE(m.step(input::Tick{at(0)}).empty()) << c.what;
        EXPECT_EQ(m.config.overrides_remaining_this_month, c.resets ? 2 : 0) << c.what;
        EXPECT_EQ(m.config.pauses_used_this_month, c.resets ? 0 : 3) << c.what;
        EXPECT_EQ(m.config.last_month_key, "2026-03") << c.what;
        EXPECT_TRUE(m.config.paused_today) << c.what;  // never touched by the roll-over
    }
}

TEST(StateMachineAllowances, OnePauseADayFourAMonth) {
    Machine m;
    // The first pause comes before the window opens.
    EXPECT_EQ(m.step(input::RequestPause{}), (Events{event::PauseUsed{}}));
    EXPECT_EQ(m.state, EnforcementState{state::Idle{}});
    EXPECT_TRUE(m.config.paused_today);
    EXPECT_TRUE(m.step(input::RequestPause{}).empty()) << "second pause the same day";
    EXPECT_EQ(m.config.pauses_used_this_month, 1);

    for (int night = 2; night <= 5; ++night) {
        m.step(input::WindowEnd{});
        EXPECT_FALSE(m.config.paused_today);
        m.step(input::WindowStart{});
        Events got = m.step(input::RequestPause{});
        EXPECT_EQ(m.state, EnforcementState{state::Monitoring{}});
        if (night <= 4) {
            EXPECT_EQ(got, (Events{event::PauseUsed{}})) << night;
            EXPECT_TRUE(m.config.paused_today);
        } else {
            EXPECT_TRUE(got.empty()) << "fifth pause";
            EXPECT_FALSE(m.config.paused_today);
        }
    }
    EXPECT_EQ(m.config.pauses_used_this_month, 4);

    m.clock.set_month_key("2026-04");
    EXPECT_EQ(m.step(input::RequestPause{}), (Events{event::PauseUsed{}}));
    EXPECT_EQ(m.config.pauses_used_this_month, 1);
}

TEST(StateMachineAllowances, PauseRefusedOnceANightIsUnderWay) {
    const EnforcementState states[] = {running(at(0), "code.exe"), state::Overridden{"code.exe", at(1800), true},
                                       state::Violation{at(5)}, state::Resolved{}};
    for (const auto& s : states) {
        Machine m;
        m.state = s;
        EXPECT_TRUE(m.step(input::RequestPause{}).empty());
        EXPECT_EQ(m.state, s);
        EXPECT_FALSE(m.config.paused_today);
        EXPECT_EQ(m.config.pauses_used_this_month, 0);
    }
}

// A fall is a fall whatever gaps followed it: its completion is never unverified.
TEST(StateMachineWindow, WindowEndFromEveryStateCopiesItsFlags) {
    struct Case {
        EnforcementState state;
        bool clean;
    };
    const Case cases[] = {
        {state::Idle{}, true},
        {state::Monitoring{}, true},
        {state::Overridden{"wt.exe", at(1800), false}, true},
        {running(at(0), "wt.exe"), true},
        {paused(at(0), "wt.exe", secs(3), PauseReason::SystemSlept, at(3)), true},
        {state::Resolved{}, true},
        {state::Violation{at(9)}, false},
    };
    for (const auto& c : cases) {
        for (auto [unverified, gap] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}}) {
            Machine m;
            m.state = c.state;
            m.config.paused_today = true;
            Events got = m.step(input::WindowEnd{unverified, gap});
            EXPECT_EQ(m.state, EnforcementState{state::Idle{}});
            EXPECT_EQ(got, (Events{event::WindowCompleted{c.clean, 0, c.clean && unverified, gap}})) << c.state.index();
            EXPECT_FALSE(m.config.paused_today);
        }
    }
}

TEST(StateMachineWindow, HeldStatesIgnoreEverythingButWindowEnd) {
    const StateInput inputs[] = {input::Foreground{"code.exe"}, input::ScreenLocked{}, input::ScreenUnlocked{},
                                 input::SystemSuspended{}, input::SystemResumed{}, input::Tick{at(99999)},
                                 input::RequestOverride{}, input::RequestPause{}, input::WindowStart{}};
    const EnforcementState held[] = {state::Violation{at(5)}, state::Resolved{}};
    for (const auto& s : held) {
        for (const auto& in : inputs) {
            Machine m;
            m.state = s;
            Config before = m.config;
            EXPECT_TRUE(m.step(in).empty()) << s.index() << "/" << in.index();
            EXPECT_EQ(m.state, s) << s.index() << "/" << in.index();
            EXPECT_EQ(m.config, before) << s.index() << "/" << in.index();
        }
    }
    Machine m;
    m.state = state::Monitoring{};
    EXPECT_TRUE(m.step(input::WindowStart{}).empty());
    EXPECT_TRUE(m.step(input::Tick{at(1)}).empty());
    EXPECT_TRUE(m.step(input::Foreground{"firefox.exe"}).empty());
    EXPECT_EQ(m.state, EnforcementState{state::Monitoring{}});
    m.state = state::Idle{};
    EXPECT_TRUE(m.step(input::Foreground{"code.exe"}).empty()) << "no countdown outside the window";
    EXPECT_EQ(m.state, EnforcementState{state::Idle{}});
}

TEST(StateMachineExtremes, FarApartInstantsAndHugeStoredTimeDoNotOverflow) {
    const Instant lo = Instant::min();
    const Instant hi = Instant::max();
    {
        Machine m;
        m.state = running(lo, "code.exe", SignedDuration::max());
        Events got = m.step(input::Tick{hi});
        // 9223372036854775.807 s stored plus 2^64 - 1 ns of running time.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::get<event::Violation>(got[0]).foreground_seconds, 9223390483598849);
    }
    {
        Machine m;
        m.state = running(lo, "code.exe", SignedDuration::max());
        m.clock.set(hi);
        m.step(input::ScreenLocked{});
        EXPECT_EQ(std::get<state::Grace>(m.state).elapsed_before_current, SignedDuration::max()) << "held at the top";
        m.state = running(hi, "code.exe", SignedDuration::min());
        m.clock.set(lo);
        m.step(input::ScreenLocked{});
        EXPECT_EQ(std::get<state::Grace>(m.state).elapsed_before_current, SignedDuration::min()) << "held at the bottom";
    }
    {
        Machine m;
        m.state = paused(lo, "code.exe", {}, PauseReason::ForegroundAway, lo);
        EXPECT_EQ(m.step(input::Tick{hi}), (Events{event::GraceResolved{}}));
    }
    {
        Machine m;
        m.state = running(lo, "code.exe");
        m.clock.set(hi - 1s);
        m.step(input::RequestOverride{});
        EXPECT_EQ(m.state, (EnforcementState{state::Overridden{"code.exe", hi, true}})) << "the end is held at the top";
    }
}
