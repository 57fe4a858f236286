#include "desktop/driver/grace_persistence.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"
#include "windows/time_zone.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

const DailyWindow kWindow{{21, 0}, {6, 0}};
const LocalDate kGraceNight{date::year{2026}, date::month{3}, date::day{14}};

class GracePersistence : public ::testing::Test {
protected:
    void step(const EnforcementState& state, const std::optional<OpenWindow>& open = std::nullopt) {
        persist_grace_state(state, open, kWindow, berlin, dir.path(), clock, memory);
    }
    std::filesystem::path file() const { return dir.path() / "grace_state.json"; }
    std::string text() const {
        auto t = read_file(file());
        return t ? *t : "<missing>";
    }

    test::TempDir dir;
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    FixedClock clock{test::at("2026-03-14T22:10:00Z"), "2026-03"};
    GraceFileMemory memory;
    const state::Grace running{test::at("2026-03-14T22:10:00Z"), "code.exe", {}, false, std::nullopt, std::nullopt};
};

}  // namespace

TEST_F(GracePersistence, FileFollowsTheCountdownAndGoesWhenItEnds) {
    const OpenWindow open{kGraceNight, test::at("2026-03-14T20:00:00Z"), test::at("2026-03-15T05:00:00Z"), "Europe/Berlin"};
    step(state::Monitoring{}, open);
    EXPECT_EQ(text(), "<missing>");

    step(running, open);
    EXPECT_EQ(text(),
              R"({"state":{"Grace":{"elapsed_before_current":[0,0],"paused":false,"paused_at":null,)"
              R"("paused_reason":null,"started_at":"2026-03-14T22:10:00Z","watched_app":"code.exe"}},)"
              R"("window_date":"2026-03-14"})");

    // Past midnight the open window's night still names the file.
    clock.set(test::at("2026-03-15T00:30:00Z"));
    state::Grace away = running;
    away.paused = true;
    away.paused_reason = PauseReason::ForegroundAway;
    away.paused_at = test::at("2026-03-15T00:30:00.5Z");
    away.elapsed_before_current = {75, 0};
    step(away, open);
    EXPECT_EQ(text(),
              R"({"state":{"Grace":{"elapsed_before_current":[75,0],"paused":true,)"
              R"("paused_at":"2026-03-15T00:30:00.500Z","paused_reason":"ForegroundAway",)"
              R"("started_at":"2026-03-14T22:10:00Z","watched_app":"code.exe"}},"window_date":"2026-03-14"})");

    // The night's fall and a paid override outlive a restart too.
    step(state::Violation{test::at("2026-03-15T00:31:00Z")}, open);
    EXPECT_EQ(text(), R"({"state":{"Violation":{"violation_at":"2026-03-15T00:31:00Z"}},"window_date":"2026-03-14"})");
    step(state::Overridden{"code.exe", test::at("2026-03-15T01:00:00Z"), false}, open);
    EXPECT_EQ(text(),
              R"({"state":{"Overridden":{"app_foreground":false,"app_id":"code.exe","until":"2026-03-15T01:00:00Z"}},)"
              R"("window_date":"2026-03-14"})");

    step(state::Idle{}, open);  // the window ended
    EXPECT_FALSE(std::filesystem::exists(file()));
    step(state::Idle{}, open);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(GracePersistence, ARunningCountdownIsWrittenAsTheTimeItConsumedAtEveryPass) {
    step(running);
    // The next pass counts on from its own instant with what was used so far, so a restart
    // never counts the time the agent was not running nor gives back what it used.
    clock.set(test::at("2026-03-14T22:10:00.05Z"));
    step(running);
    EXPECT_EQ(text(),
              R"({"state":{"Grace":{"elapsed_before_current":[0,50000000],"paused":false,"paused_at":null,)"
              R"("paused_reason":null,"started_at":"2026-03-14T22:10:00.050Z","watched_app":"code.exe"}},)"
              R"("window_date":"2026-03-14"})");
    clock.set(test::at("2026-03-14T22:10:01.25Z"));
    step(running);
    EXPECT_NE(text().find(R"("elapsed_before_current":[1,250000000])"), std::string::npos) << text();

    // A clock set back uses nothing and gives nothing back.
    clock.set(test::at("2026-03-14T22:09:00Z"));
    step(running);
    EXPECT_NE(text().find(R"("elapsed_before_current":[0,0])"), std::string::npos) << text();
}

// The text written at every pass is the file's own form, whatever the application's name
// and however fine the instants.
TEST_F(GracePersistence, ARunningCountdownsTextIsTheFilesForm) {
    const OpenWindow open{kGraceNight, test::at("2026-03-14T20:00:00Z"), test::at("2026-03-15T05:00:00Z"), "Europe/Berlin"};
    struct Case {
        const char* app;
        const char* now;
        std::int64_t used_seconds;
    };
    for (const Case& c : {Case{"code.exe", "2026-03-14T22:10:00Z", 0}, Case{"code.exe", "2026-03-14T22:10:00.5Z", 299},
                          Case{R"(we"ird\name.exe)", "2026-03-14T22:10:00.000001Z", 12},
                          Case{"\u00e9diteur\u2028.exe", "2026-03-15T04:59:59.999999999Z", 61}}) {
        SCOPED_TRACE(c.app);
        state::Grace g = running;
        g.watched_app = c.app;
        g.elapsed_before_current = SignedDuration{c.used_seconds, 0};
        clock.set(test::at(c.now));
        step(g, open);
        const state::Grace expected{clock.now_utc(), c.app, plus_elapsed(g.elapsed_before_current, g.started_at, clock.now_utc()),
                                    false, std::nullopt, std::nullopt};
        EXPECT_EQ(text(), serialize_grace_file(EnforcementState{expected}, kGraceNight));
        ASSERT_TRUE(parse_grace_file(text()));
        EXPECT_EQ(parse_grace_file(text())->state, EnforcementState{expected});
    }
}

TEST_F(GracePersistence, WrittenOnlyWhenTheTextChanges) {
    step(running);
    ASSERT_NE(text(), "<missing>");
    // Someone else's edit shows whether the next step rewrote the file.
    ASSERT_TRUE(write_file_atomic(file(), "marker"));
    step(running);  // a pass at the same instant
    EXPECT_EQ(text(), "marker");

    state::Grace locked = running;
    locked.paused = true;
    locked.paused_reason = PauseReason::ScreenLocked;
    locked.paused_at = clock.now_utc();
    step(locked);
    EXPECT_NE(text().find("\"ScreenLocked\""), std::string::npos);
    // A paused countdown uses nothing while the clock runs on.
    ASSERT_TRUE(write_file_atomic(file(), "marker"));
    clock.set(clock.now_utc() + 50ms);
    step(locked);
    EXPECT_EQ(text(), "marker");
}

TEST_F(GracePersistence, WithoutAnOpenWindowTheNightComesFromTheClock) {
    // 01:30 local on the 15th belongs to the night of the 14th.
    clock.set(test::at("2026-03-15T00:30:00Z"));
    step(running);
    EXPECT_NE(text().find(R"("window_date":"2026-03-14")"), std::string::npos) << text();
}

TEST_F(GracePersistence, RestoredCountdownIsWrittenAtOnceAndFailedWritesRetry) {
    memory.grace_persisted = true;  // start-up restored a countdown
    const auto missing = dir.path() / "gone";
    persist_grace_state(running, std::nullopt, kWindow, berlin, missing, clock, memory);
    EXPECT_TRUE(memory.grace_persisted);
    EXPECT_TRUE(memory.written_text.empty());
    std::filesystem::create_directory(missing);
    persist_grace_state(running, std::nullopt, kWindow, berlin, missing, clock, memory);
    EXPECT_TRUE(std::filesystem::exists(missing / "grace_state.json"));

    // After a removal the same countdown text is written again when Grace comes back.
    persist_grace_state(state::Monitoring{}, std::nullopt, kWindow, berlin, missing, clock, memory);
    EXPECT_FALSE(std::filesystem::exists(missing / "grace_state.json"));
    persist_grace_state(running, std::nullopt, kWindow, berlin, missing, clock, memory);
    EXPECT_TRUE(std::filesystem::exists(missing / "grace_state.json"));
}
