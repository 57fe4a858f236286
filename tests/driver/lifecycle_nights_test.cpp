// Nights that seeded laptop lifecycles broke, as scripted nights: the wall clock set back
// days behind an open window, moves across zones, a restart past a night's end. Each keeps
// the night's rules the lifecycle checker holds the driver to.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>

#include "tests/driver/support/scripted_night.hpp"
#include "windows/foreground.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

struct RunFor {
    Nanos d;
};
struct JumpWall {
    Nanos d;
};
struct SetZone {
    const char* zone;
};
using LifeStep = std::variant<RunFor, JumpWall, SetZone>;

struct LifeCase {
    const char* what;
    const char* start;  // UTC
    const char* zone;
    std::uint32_t grace;
    bool strict;
    std::vector<LifeStep> steps;
};

void PrintTo(const LifeCase& c, std::ostream* os) { *os << c.what; }

class LifecycleNights : public test::ScriptedNight {
protected:
    static constexpr test::DesktopApp desktop_shell{R"(C:\Windows\explorer.exe)", "Windows Explorer"};

    // The agent starts as the shell starts it, with the application in front.
    void restart(const LifeCase& c) {
        Config config = test::watching_config();
        config.grace_seconds = c.grace;
        config.strict_mode = c.strict;
        first_foreground.reset();
        if (HWND front = GetForegroundWindow())
            if (auto app = foreground_process_info(front)) first_foreground = app->app_id;
        start(config);
    }

    void play(const LifeCase& c) {
        reset_folder();
        desktop.set_wall(test::at(c.start));
        desktop.set_zone(c.zone);
        bring_to_front(desktop_shell);
        restart(c);
        for (const LifeStep& s : c.steps) {
            if (auto* r = std::get_if<RunFor>(&s)) run_for(r->d, test::kSparse);
            else if (auto* j = std::get_if<JumpWall>(&s)) desktop.jump_wall(j->d), step();
            else desktop.set_zone(std::get<SetZone>(s).zone), step();
        }
    }

    // Every window that started has completed by its planned end (within a sparse step).
    void expect_every_night_completed_by_its_planned_end() {
        std::optional<Instant> open_end;
        for (const auto& r : rows()) {
            if (r.type == "window_started") open_end = planned_end_of(r.payload);
            else if (r.type == "window_completed" && open_end) {
                EXPECT_LE(*parse_rfc3339(r.occurred_at), *open_end + test::kSparse) << r.occurred_at;
                open_end.reset();
            }
        }
        if (open_end) {
            EXPECT_LT(now(), *open_end + test::kSparse) << "still open after " << format_rfc3339_z(*open_end);
        }
    }

    static std::optional<Instant> planned_end_of(const std::string& payload) {
        const auto key = payload.find(R"("planned_end":")");
        if (key == std::string::npos) return std::nullopt;
        auto end = parse_rfc3339(payload.substr(key + 15, payload.find('"', key + 15) - key - 15));
        if (!end) return std::nullopt;
        return *end;
    }

    // Walks the log: no window starts before the planned end of the window that ran last.
    void expect_no_start_before_the_last_planned_end() {
        std::optional<Instant> last_end;
        std::optional<Instant> open_end;
        for (const auto& r : rows()) {
            const Instant at = *parse_rfc3339(r.occurred_at);
            if (r.type == "window_started") {
                if (last_end) {
                    EXPECT_GE(at, *last_end) << r.payload << " at " << r.occurred_at << ", before "
                                             << format_rfc3339_z(*last_end);
                }
                const auto key = r.payload.find(R"("planned_end":")");
                ASSERT_NE(key, std::string::npos) << r.payload;
                auto end = parse_rfc3339(r.payload.substr(key + 15, r.payload.find('"', key + 15) - key - 15));
                ASSERT_TRUE(end) << r.payload;
                open_end = *end;
            } else if (r.type == "window_completed" && open_end) {
                last_end = open_end;
                open_end.reset();
            }
        }
    }
};

class NoNightBeforeTheLastPlannedEnd : public LifecycleNights, public ::testing::WithParamInterface<LifeCase> {};

// The clock set back days behind an open window closes it; the nights it passes over,
// which never started, stay closed until the closed window's planned end.
TEST_P(NoNightBeforeTheLastPlannedEnd, TheNightsAClockSetBackPassesOverNeverOpen) {
    play(GetParam());
    run_for(1s);
    expect_no_start_before_the_last_planned_end();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoNightBeforeTheLastPlannedEnd,
    ::testing::Values(
        LifeCase{"set back almost three days from inside the window into an older night's",
                 "2027-03-13T00:45:00Z",
                 "America/New_York",
                 60,
                 false,
                 {RunFor{16277686ms}, JumpWall{-239350000ms}}},
        LifeCase{"set back twice and moved west in between",
                 "2027-03-12T08:45:00Z",
                 "Asia/Tokyo",
                 600,
                 true,
                 {RunFor{7456483ms}, JumpWall{-35414000ms}, RunFor{124155890ms}, SetZone{"Asia/Kolkata"},
                  RunFor{34481608ms}, JumpWall{-176531000ms}}}),
    [](const auto& info) { return std::to_string(info.index); });

class ANightEndsAtItsPlannedEnd : public LifecycleNights, public ::testing::WithParamInterface<LifeCase> {};

// A move west with nothing in force leaves the window's planned end as it started: the
// night ends then, though the new zone's clock still reads that night.
TEST_P(ANightEndsAtItsPlannedEnd, WhereverTheZoneMoves) {
    play(GetParam());
    expect_every_night_completed_by_its_planned_end();
    expect_no_start_before_the_last_planned_end();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ANightEndsAtItsPlannedEnd,
    ::testing::Values(LifeCase{"moved west twice",
                               "2026-10-23T07:45:00Z",
                               "Australia/Sydney",
                               300,
                               false,
                               {RunFor{102234383ms}, SetZone{"UTC"}, RunFor{145657135ms}, SetZone{"America/Los_Angeles"},
                                RunFor{21166566ms}}},
                      LifeCase{"moved east and west with the clock set both ways",
                               "2026-12-29T08:45:00Z",
                               "Australia/Sydney",
                               300,
                               false,
                               {RunFor{2865275ms}, JumpWall{-22718000ms}, RunFor{181921009ms}, SetZone{"Asia/Tokyo"},
                                RunFor{19462233ms}, JumpWall{-13981000ms}, RunFor{7936544ms}, JumpWall{23338000ms},
                                RunFor{7655941ms}, SetZone{"UTC"}, RunFor{39577477ms}}}),
    [](const auto& info) { return std::to_string(info.index); });

// A window started in Kolkata is closed at a restart past its planned end, while the clock
// in the present zone still reads its night: its fall stays with it, and the next night,
// opened later in Tokyo, counts down the terminal in front and falls.
TEST_F(LifecycleNights, ANightClosedAtARestartLeavesItsFallBehind) {
    LifeCase c{"", "2026-10-30T17:45:00Z", "UTC", 600, false, {}};
    play(c);
    run_for(126058608ms);
    bring_to_front(test::terminal);
    step();
    run_for(1020968ms);
    desktop.jump_wall(33848000ms);
    step();
    run_for(22124154ms);
    desktop.set_zone("Asia/Kolkata");
    step();
    run_for(985879ms);
    desktop.set_zone("UTC");
    step();
    run_for(2399417ms);
    kill();
    desktop.reboot(20192969ms);
    restart(c);
    step();
    EXPECT_EQ(state().shared_status->snapshot().state, "idle");
    run_for(24459615ms);
    desktop.set_zone("Asia/Tokyo");
    step();
    run_for(8012192ms);
    const auto all = rows();
    ASSERT_FALSE(all.empty());
    auto last_start = std::find_if(all.rbegin(), all.rend(), [](const auto& r) { return r.type == "window_started"; });
    ASSERT_NE(last_start, all.rend());
    EXPECT_NE(last_start->payload.find(R"("night":"2026-11-02")"), std::string::npos) << last_start->payload;
    EXPECT_TRUE(std::any_of(all.rbegin(), last_start, [](const auto& r) { return r.type == "violation"; }))
        << "no fall after " << last_start->payload;
}

// A night paused in Berlin, then moves east and west: the pause of
// the open window holds to its end, though the local date jumps with a zone.
TEST_F(LifecycleNights, APausedNightStaysPausedAcrossZones) {
    LifeCase c{"", "2027-04-02T09:45:00Z", "Australia/Sydney", 300, false, {}};
    play(c);
    run_for(35175884ms, test::kSparse);
    desktop.jump_wall(232390000ms);
    step();
    run_for(98159134ms, test::kSparse);
    desktop.set_zone("Europe/Berlin");
    step();
    run_for(28860688ms, test::kSparse);
    desktop.jump_wall(113327000ms);
    step();
    run_for(51143944ms, test::kSparse);
    {
        auto [tx, rx] = make_reply_channel<PauseTodayReply>();
        ASSERT_TRUE(request_tx.send(DriverCommand::RequestPauseToday{std::move(tx)}));
        step();
    }
    step();
    ASSERT_TRUE(state().config.paused_today);
    run_for(145655ms);
    desktop.set_zone("Australia/Sydney");
    step();
    run_for(768908ms);
    desktop.set_zone("America/Los_Angeles");
    step();
    run_for(40766ms);
    bring_to_front(test::terminal);
    step();
    run_for(1000ms);
    EXPECT_TRUE(rows_of("grace_started").empty());
    EXPECT_TRUE(state().config.paused_today);
}

// A pause asked for in the day outlives a move to a zone whose date is another: the move
// is no new day, so the night that opens next stays paused.
TEST_F(LifecycleNights, APauseAskedInTheDayOutlivesAMoveAcrossTheDateLine) {
    struct Move {
        const char* what;
        const char* start;  // 10:00 local in `from`
        const char* from;
        const char* to;
        const char* moved_at;  // outside the window in `from`
        const char* inside;    // inside the next window in `to`
    };
    const Move moves[] = {
        // 14:21 in Los Angeles is 03:51 of the next day in Kolkata, inside its window.
        {"east, a day ahead", "2026-12-15T18:00:00Z", "America/Los_Angeles", "Asia/Kolkata", "2026-12-15T22:21:00Z",
         "2026-12-15T22:40:00Z"},
        // 10:30 in Tokyo is 17:30 of the day before in Los Angeles, its window to come.
        {"west, a day back", "2026-12-16T01:00:00Z", "Asia/Tokyo", "America/Los_Angeles", "2026-12-16T01:30:00Z",
         "2026-12-16T05:30:00Z"},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        LifeCase c{m.what, m.start, m.from, 300, false, {}};
        play(c);
        {
            auto [tx, rx] = make_reply_channel<PauseTodayReply>();
            ASSERT_TRUE(request_tx.send(DriverCommand::RequestPauseToday{std::move(tx)}));
            step();
        }
        ASSERT_TRUE(state().config.paused_today);
        run_until(test::at(m.moved_at), test::kSparse);
        desktop.set_zone(m.to);
        run_for(2min);  // the zone check comes within a minute
        EXPECT_TRUE(state().config.paused_today);
        run_until(test::at(m.inside), test::kSparse);
        bring_to_front(test::vscode);
        run_for(10min);
        EXPECT_EQ(rows_of("window_started").size(), 1u);
        EXPECT_TRUE(rows_of("grace_started").empty());
        EXPECT_TRUE(state().config.paused_today);
        kill();
    }
}

// The editor counts down, the terminal comes up in front of it and the editor is
// overridden; the lock and the unlock ten minutes later leave the override in force.
TEST_F(LifecycleNights, AnUnlockLeavesAnOverrideInForce) {
    LifeCase c{"", "2026-12-14T12:30:00Z", "Asia/Kolkata", 600, false, {}};
    play(c);
    run_for(25284833ms);
    bring_to_front(test::vscode);
    step();
    run_for(31826ms);
    bring_to_front(test::terminal);
    step();
    run_for(319800ms);
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    step();
    ASSERT_TRUE(std::holds_alternative<state::Overridden>(state().enforcement));
    run_for(204513ms);
    desktop.lock();
    ASSERT_TRUE(desktop.flush());
    step();
    run_for(620615ms);
    desktop.unlock();
    ASSERT_TRUE(desktop.flush());
    step();
    run_for(1000ms);
    EXPECT_TRUE(std::holds_alternative<state::Overridden>(state().enforcement));
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
}

// A window opened at a wake in New York, the clock set back before its start and a restart:
// the restart closes that night, and the next one, opened by a move to Sydney, still waits
// for the closed night's planned end.
TEST_F(LifecycleNights, ANightClosedAtARestartHoldsTheNextUntilItsPlannedEnd) {
    LifeCase c{"", "2026-12-30T00:00:00Z", "America/New_York", 300, false, {}};
    play(c);
    run_for(2868053ms);
    sleep(6227079ms);
    step();
    run_for(1630ms);
    desktop.jump_wall(-526000ms);
    step();
    run_for(30946ms);
    kill();
    desktop.advance(13662ms);
    restart(c);
    step();
    run_for(28528774ms);
    desktop.set_zone("Australia/Sydney");
    step();
    run_for(111000ms);
    EXPECT_EQ(rows_of("window_started").size(), 1u);
    expect_no_start_before_the_last_planned_end();
}

// A restart into the window counts the editor down; the browser comes to the front and the
// editor is overridden. At the override's end the browser is still in front: no countdown
// runs for the editor, and no fall comes.
TEST_F(LifecycleNights, AnOverrideEndingWithItsApplicationAwayStartsNoCountdown) {
    LifeCase c{"", "2026-12-15T00:00:00Z", "America/New_York", 120, false, {}};
    play(c);
    run_for(31896943ms);
    desktop.jump_wall(-23753000ms);
    step();
    run_for(40992742ms);
    bring_to_front(test::vscode);
    step();
    run_for(98914387ms);
    desktop.jump_wall(27773000ms);
    step();
    run_for(1501311ms);
    kill();
    desktop.advance(2875499ms);
    restart(c);
    step();
    run_for(37435ms);
    bring_to_front(test::browser);
    step();
    run_for(25954ms);
    const auto falls_before = rows_of("violation").size();
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    step();
    ASSERT_TRUE(std::holds_alternative<state::Overridden>(state().enforcement));
    run_for(2021001ms);
    EXPECT_EQ(rows_of("override_expired").size(), 1u);
    EXPECT_EQ(rows_of("violation").size(), falls_before);
    EXPECT_TRUE(std::holds_alternative<state::Monitoring>(state().enforcement));
}

// A night ends at its planned end after a move west, where the new zone's clock still reads
// that night. An agent stopped right then, before a pass tidied up, takes nothing of the
// night over at its restart, and the next night counts afresh.
TEST_F(LifecycleNights, ANightThatEndedWestIsOverForARestartToo) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "a countdown behind the lock screen" : "the night's fall");
        LifeCase c{"", "2026-12-14T20:00:00Z", "Europe/London", 300, false, {}};
        play(c);
        run_until(test::at("2026-12-14T23:00:00Z"));
        bring_to_front(test::vscode);
        step();
        run_for(locked ? 100s : 301s);
        ASSERT_EQ(rows_of("violation").size(), locked ? 0u : 1u);
        if (locked) {
            desktop.lock();
            ASSERT_TRUE(desktop.flush());
            step();
        }
        desktop.set_zone("America/Los_Angeles");
        run_for(61s);
        ASSERT_EQ(rows_of("tz_changed").size(), 1u);
        // 06:00 in London is 22:00 of the same night in Los Angeles.
        run_until(test::at("2026-12-15T06:00:00Z"), test::kSparse);
        ASSERT_EQ(types().back(), "window_completed");
        kill();
        if (locked) desktop.unlock();
        restart(c);
        step();
        EXPECT_EQ(state().shared_status->snapshot().state, "idle");

        // The night of the 15th in Los Angeles opens at 05:00 UTC on the 16th.
        run_until(test::at("2026-12-16T05:00:00Z"), test::kSparse);
        run_for(302s);
        const auto all = rows();
        std::vector<std::string> since_end;
        auto completed = std::find_if(all.begin(), all.end(), [](const auto& r) { return r.type == "window_completed"; });
        ASSERT_NE(completed, all.end());
        for (auto r = completed + 1; r != all.end(); ++r) since_end.push_back(r->type);
        EXPECT_EQ(since_end, (std::vector<std::string>{"window_started", "grace_started", "violation"}));
    }
}

}  // namespace
