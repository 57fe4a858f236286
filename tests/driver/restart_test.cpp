// Start-up after a previous run: the unfinished window resumed or closed after the gap,
// the gap since the last heartbeat, the restored countdown and the first sync status.
#include <gtest/gtest.h>

#include "core/usage.hpp"
#include "desktop/server/sync_files.hpp"
#include "tests/driver/support/scripted_night.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::StoredEvent;
using Call = test::RecordingAppHandle::Call;

namespace {

constexpr const char* kWindowStarted =
    R"({"night":"2026-12-14","planned_end":"2026-12-15T05:00:00Z","window":"21:00-06:00"})";
constexpr const char* kOpenWindow =
    R"({"night":"2026-12-14","started_at":"2026-12-14T20:00:00Z","planned_end":"2026-12-15T05:00:00Z","tz":"Europe/Berlin"})";

const LocalDate kStoppedNight{date::year{2026}, date::month{12}, date::day{14}};

// The agent was stopped at 23:00 inside the window, its last heartbeat at 22:59:40, and
// is started again at 23:30 after the computer slept for part of the half hour.
struct RestartGapCase {
    const char* what;
    Nanos asleep;
    const char* kind;
    bool unverified;
};

class RestartInsideTheWindow : public test::ScriptedNight, public ::testing::WithParamInterface<RestartGapCase> {};

TEST_P(RestartInsideTheWindow, GapIsClassifiedByTheInterruptClocks) {
    const RestartGapCase& c = GetParam();
    start();
    run_until(local("2026-12-14 22:59"), 60s);
    run_until(local("2026-12-14 22:59") + 40s, 40s);  // the last heartbeat
    run_until(local("2026-12-14 23:00"), 20s);
    kill();
    desktop.advance_asleep(c.asleep);
    desktop.advance(local("2026-12-14 23:30") - now());
    start();

    EXPECT_EQ(rows(), (std::vector<StoredEvent>{
                          {"window_started", kWindowStarted, "Europe/Berlin", "2026-12-14T20:00:00+00:00"},
                          {"monitoring_gap",
                           fmt::format(R"({{"from":"2026-12-14T21:59:40+00:00","kind":"{}","slept_seconds":{},"to":"2026-12-14T22:30:00+00:00"}})",
                                       c.kind, std::chrono::duration_cast<std::chrono::seconds>(c.asleep).count()),
                           "Europe/Berlin", "2026-12-14T22:30:00+00:00"},
                      }));
    EXPECT_EQ(state().window_unverified, c.unverified);
    EXPECT_TRUE(std::holds_alternative<state::Monitoring>(state().enforcement));
    EXPECT_EQ(file("open_window.json"), kOpenWindow);
    EXPECT_EQ(file("night_state.json"),
              R"({"last_night_started":"2026-12-14","previous_planned_end":"2026-12-15T05:00:00Z"})");

    // The night goes on from the resumed window and ends with its flag.
    run_until(local("2026-12-15 06:00"), test::kSparse);
    EXPECT_EQ(rows().back(),
              (StoredEvent{"window_completed",
                           fmt::format(R"({{"clean":true,"ended":"normal","locked_seconds":0,"unverified":{}}})", c.unverified),
                           "Europe/Berlin", "2026-12-15T05:00:00+00:00"}));
    EXPECT_EQ(rows_of("window_started").size(), 1u);
}

// 1,820 s from the heartbeat to the restart: slept needs at least 1,730 s of sleep.
INSTANTIATE_TEST_SUITE_P(Cases, RestartInsideTheWindow,
                         ::testing::Values(RestartGapCase{"asleep all the half hour", 1800s, "slept", false},
                                           RestartGapCase{"asleep the gap less 90 s", 1730s, "slept", false},
                                           RestartGapCase{"one second short", 1729s, "unexplained", true},
                                           RestartGapCase{"awake throughout", 0s, "unexplained", true}),
                         [](const auto& info) { return std::to_string(info.index); });

class Restart : public test::ScriptedNight {
protected:
    // What a previous run leaves when it stops inside tonight's window without a trace
    // of its heartbeat: the window_started row and the two night files.
    void previous_run_in_window(std::string_view started_payload = kWindowStarted, bool files = true) {
        append("window_started", test::at("2026-12-14T20:00:00Z"), started_payload);
        if (!files) return;
        write("open_window.json", kOpenWindow);
        write("night_state.json", R"({"last_night_started":"2026-12-14","previous_planned_end":null})");
    }
};

TEST_F(Restart, AfterARebootNextMorningTheWindowIsClosedCleanOnlyWithoutAViolation) {
    start();
    run_until(local("2026-12-14 23:00"), 60s);
    bring_to_front(test::vscode);
    run_for(6min);  // falls at 23:05
    run_until(local("2026-12-15 00:30"), 60s);
    reboot(local("2026-12-15 08:00") - now());
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "grace_started", "violation", "monitoring_gap",
                                                 "window_completed"}));
    EXPECT_EQ(rows().back(),
              (StoredEvent{"window_completed", R"({"clean":false,"ended":"after_gap","locked_seconds":0,"unverified":false})",
                           "Europe/Berlin", "2026-12-15T07:00:00+00:00"}));
    // The gap is counted only up to the planned end.
    EXPECT_EQ(rows_of("monitoring_gap").front().payload,
              R"({"from":"2026-12-14T23:30:00+00:00","kind":"powered_off","slept_seconds":0,"to":"2026-12-15T07:00:00+00:00"})");
}

TEST_F(Restart, WithoutAHeartbeatTheGapStartsAtTheLastTrace) {
    struct Case {
        const char* what;
        const char* started_payload;
        std::optional<Instant> usage_hour;
        std::optional<std::string> gap_from;
        bool unverified;
    };
    const Case cases[] = {
        {"no planned end: a window of an older version", R"({"night":"2026-12-14","window":"21:00-06:00"})",
         std::nullopt, std::nullopt, false},
        {"from the window_started row", kWindowStarted, std::nullopt, "2026-12-14T20:00:00+00:00", true},
        {"from the end of the newest usage hour", kWindowStarted, test::at("2026-12-14T21:00:00Z"),
         "2026-12-14T22:00:00+00:00", true},
        {"usage older than the window", kWindowStarted, test::at("2026-12-14T18:00:00Z"), "2026-12-14T20:00:00+00:00",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        previous_run_in_window(c.started_payload, false);
        if (c.usage_hour) {
            ASSERT_TRUE(add_usage_seconds(reader(), *c.usage_hour, "code.exe", "Europe/Berlin", 60));
        }
        desktop.set_wall(test::at("2026-12-14T22:30:00Z"));
        start();
        std::vector<StoredEvent> gaps;
        if (c.gap_from)
            gaps.push_back({"monitoring_gap",
                            fmt::format(R"({{"from":"{}","kind":"unexplained","slept_seconds":0,"to":"2026-12-14T22:30:00+00:00"}})",
                                        *c.gap_from),
                            "Europe/Berlin", "2026-12-14T22:30:00+00:00"});
        EXPECT_EQ(rows_of("monitoring_gap"), gaps);
        EXPECT_EQ(state().window_unverified, c.unverified);
        // Rebuilt from the row: there was no open_window.json.
        EXPECT_EQ(state().open_window, (OpenWindow{kStoppedNight, test::at("2026-12-14T20:00:00Z"),
                                                   test::at("2026-12-15T05:00:00Z"), "Europe/Berlin"}));
        kill();
    }
}

TEST_F(Restart, OpenWindowFileMustMatchTheRowToTheNanosecond) {
    struct Case {
        const char* what;
        Instant row_at;
        Instant planned_end;
    };
    const Case cases[] = {
        {"same instant: the file's planned end", test::at("2026-12-14T20:00:00Z"), test::at("2026-12-15T05:00:00Z")},
        {"one nanosecond later: rebuilt with today's window", test::at("2026-12-14T20:00:00.000000001Z"),
         test::at("2026-12-15T06:00:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        append("window_started", c.row_at, kWindowStarted);
        write("open_window.json", kOpenWindow);
        desktop.set_wall(test::at("2026-12-14T22:30:00Z"));
        auto config = test::watching_config();
        config.default_window.end = {7, 0};
        start(config);
        ASSERT_TRUE(state().open_window);
        EXPECT_EQ(state().open_window->started_at, c.row_at);
        EXPECT_EQ(state().open_window->planned_end, c.planned_end);
        kill();
    }
}

TEST_F(Restart, CompletedWindowWithAStaleOpenWindowFile) {
    previous_run_in_window();
    append("window_completed", test::at("2026-12-15T05:00:00Z"),
           R"({"clean":true,"ended":"normal","locked_seconds":0,"unverified":false})");
    desktop.set_wall(test::at("2026-12-15T05:30:00Z"));
    start();
    EXPECT_FALSE(file("open_window.json"));
    EXPECT_EQ(file("night_state.json"), R"({"last_night_started":"2026-12-14","previous_planned_end":null})");
    EXPECT_EQ(types(), (std::vector<std::string>{"window_started", "window_completed"}));
    EXPECT_FALSE(state().open_window);
    EXPECT_TRUE(std::holds_alternative<state::Idle>(state().enforcement));
}

TEST_F(Restart, UnreadableOpenWindowFileIsLeftInPlace) {
    write("open_window.json", "{\"night\":");
    start();
    EXPECT_EQ(file("open_window.json"), "{\"night\":");
    EXPECT_FALSE(state().open_window);
}

TEST_F(Restart, ResumedWindowFeedsTheApplicationInFrontAtOnce) {
    previous_run_in_window();
    desktop.set_wall(test::at("2026-12-14T22:30:00Z"));
    first_foreground = "code.exe";
    testing::internal::CaptureStderr();
    start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Resuming a downtime window a previous run left open\n");
    EXPECT_EQ(rows().back(), (StoredEvent{"grace_started", R"({"app_id":"code.exe","grace_seconds_given":300})",
                                          "Europe/Berlin", "2026-12-14T22:30:00+00:00"}));
    EXPECT_TRUE(std::holds_alternative<state::Grace>(state().enforcement));
    EXPECT_EQ(state().current_foreground, "code.exe");
    // Used once: the loop's first clock block starts nothing and feeds nothing more.
    step(100ms);
    EXPECT_EQ(rows_of("grace_started").size(), 1u);
}

TEST_F(Restart, PersistedCountdown) {
    const std::string tonight =
        R"({"state":{"Grace":{"elapsed_before_current":[120,0],"paused":false,"paused_at":null,"paused_reason":null,"started_at":"2026-12-14T22:29:00Z","watched_app":"code.exe"}},"window_date":"2026-12-14"})";
    std::string yesterday = tonight;
    yesterday.replace(yesterday.find("2026-12-14\"}"), 10, "2026-12-13");
    struct Case {
        const char* what;
        std::string text;
        Instant restart_at;
        bool restored;
        bool file_kept;
        std::uint32_t remaining = 0;
    };
    const Case cases[] = {
        // 120 s before the last exit; the minute the agent was not running is not front time.
        {"tonight's countdown inside the window", tonight, test::at("2026-12-14T22:30:00Z"), true, true, 180},
        // The running part counts from now, neither waiting for the clock nor ending.
        {"tonight's, the clock since set back behind its resume", tonight, test::at("2026-12-14T21:00:00Z"), true,
         true, 180},
        {"yesterday's night", yesterday, test::at("2026-12-14T22:30:00Z"), false, false},
        {"tonight's, but the window is over", tonight, test::at("2026-12-15T06:00:00Z"), false, false},
        {"not a countdown", R"({"state":"Monitoring","window_date":"2026-12-14"})", test::at("2026-12-14T22:30:00Z"),
         false, false},
        {"not JSON", "{", test::at("2026-12-14T22:30:00Z"), false, true},
        // Paused with no reason: it could never resume, so it does not read.
        {"paused without a reason", std::string(tonight).replace(tonight.find(R"("paused":false)"), 14, R"("paused":true)"),
         test::at("2026-12-14T22:30:00Z"), false, true},
        {"no window date", R"({"state":"Monitoring"})", test::at("2026-12-14T22:30:00Z"), false, true},
        {"window date given twice", R"({"state":"Monitoring","window_date":"2026-12-14","window_date":"2026-12-14"})",
         test::at("2026-12-14T22:30:00Z"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        write("grace_state.json", c.text);
        desktop.set_wall(c.restart_at);
        start();
        EXPECT_EQ(std::holds_alternative<state::Grace>(state().enforcement), c.restored);
        EXPECT_EQ(file("grace_state.json").has_value(), c.file_kept);
        if (c.restored) {
            EXPECT_EQ(state().shared_status->snapshot().grace_remaining_seconds, c.remaining);
            step();
            EXPECT_EQ(state().enforcement, (EnforcementState{state::Grace{now() - 50ms, "code.exe", SignedDuration{120, 0},
                                                                          false, std::nullopt, std::nullopt}}));
        }
        kill();
    }
}

}  // namespace
