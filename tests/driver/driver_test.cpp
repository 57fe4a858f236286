#include "desktop/driver/driver.hpp"

#include <gtest/gtest.h>

#include "tests/driver/support/driver_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Call = test::RecordingAppHandle::Call;

namespace {

class DriverFrame : public test::DriverFixture {};

}  // namespace

TEST_F(DriverFrame, StartUpOpensTheLogAndPublishesOnce) {
    store_session(12);
    auto driver = started_driver();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "events.db"));
    const auto& s = driver->state();
    EXPECT_EQ(s.current_tz->name(), "Europe/Berlin");
    EXPECT_EQ(s.streak, 12u);
    EXPECT_EQ(s.last_local_date, (LocalDate{date::year{2026}, date::month{12}, date::day{14}}));
    EXPECT_EQ(s.next_event_upload_at, s.last_clock_block_at + 60s);
    EXPECT_TRUE(s.api.has_value());

    const auto calls = app->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, "status-changed");
    EXPECT_EQ(calls[0].second, serialize_status_snapshot(s.shared_status->snapshot()));
    EXPECT_EQ(calls[1], (Call{"tray_title", "12", ""}));
    EXPECT_EQ(calls[2], (Call{"emit", "settings-sync-changed", R"({"status":"idle","locked_until":null})"}));
}

TEST_F(DriverFrame, AnEventLogKeptAsideByTheSetUpIsToldInEveryStatus) {
    auto start = start_payload();
    start.shared_status = SharedStatus::initial(start.config, std::string("events.db.unreadable-1"));
    Driver driver(std::move(start));
    ASSERT_TRUE(driver.start_up());
    // The window opens at 21:00: the state changes, the name stays.
    desktop.advance(2h);
    driver.run_pass();
    std::vector<Call> told;
    for (const auto& call : app->calls_of("emit"))
        if (call.first == "status-changed") told.push_back(call);
    ASSERT_GE(told.size(), 2u);
    for (const auto& call : told)
        EXPECT_TRUE(call.second.ends_with(R"(,"history_set_aside":"events.db.unreadable-1"})")) << call.second;
    EXPECT_EQ(driver.state().shared_status->snapshot().history_set_aside, "events.db.unreadable-1");
}

TEST_F(DriverFrame, StartUpFailures) {
    struct Case {
        std::filesystem::path data_dir;
        const char* message_start;
    };
    const Case cases[] = {
        {dir.path() / "missing", "Failed to open event log: Database error: "},
        {dir.path() / "\xff\xfe", "Invalid path"},
    };
    for (const auto& c : cases) {
        auto start = start_payload();
        start.data_dir = c.data_dir;
        Driver driver(std::move(start));
        auto started = driver.start_up();
        ASSERT_FALSE(started) << c.data_dir;
        EXPECT_EQ(started.error().rfind(c.message_start, 0), 0u) << started.error();
    }
}

TEST_F(DriverFrame, PassOrderClockBlockAndPublication) {
    auto driver = started_driver();
    auto& s = driver->state();
    app->clear();
    const auto grace_file = dir.path() / "grace_state.json";

    // 50 ms on: no clock block, nothing to publish.
    desktop.advance(50ms);
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
    EXPECT_TRUE(app->calls().empty());

    // A countdown that begins between two clock blocks: its file is written in the next
    // pass, the status waits for the clock block.
    s.enforcement = state::Grace{s.clock.now_utc(), "idea64.exe", {}, false, std::nullopt, std::nullopt};
    desktop.advance(10ms);
    driver->run_pass();
    EXPECT_TRUE(std::filesystem::exists(grace_file));
    EXPECT_TRUE(app->calls().empty());

    desktop.advance(40ms);  // 100 ms since the last block
    driver->run_pass();
    EXPECT_EQ(s.last_clock_block_at, s.clock.now_utc());
    EXPECT_EQ(app->calls_of("emit").size(), 1u);
    EXPECT_EQ(app->calls_of("tray_title"), (std::vector<Call>{{"tray_title", "\U0001F534 05:00", ""}}));

    // The countdown is resolved: the file goes in the next pass.
    s.enforcement = state::Monitoring{};
    desktop.advance(50ms);
    driver->run_pass();
    EXPECT_FALSE(std::filesystem::exists(grace_file));

    // A clock set back runs the clock block at once rather than when it has caught up;
    // the next one follows 100 ms later as always.
    desktop.jump_wall(-10s);
    desktop.advance(50ms);
    driver->run_pass();
    const Instant block = s.clock.now_utc();
    EXPECT_EQ(s.last_clock_block_at, block);
    desktop.advance(50ms);
    driver->run_pass();
    EXPECT_EQ(s.last_clock_block_at, block);
    desktop.advance(50ms);
    driver->run_pass();
    EXPECT_EQ(s.last_clock_block_at, s.clock.now_utc());
}

TEST_F(DriverFrame, CutoffRemindersNeedASessionAndFullMonitoring) {
    struct Case {
        const char* what;
        bool session;
        bool all_watched;
        bool reminded;
    };
    const Case cases[] = {
        {"linked and watching", true, true, true},
        {"no session", false, true, false},
        {"one catalog application not watched", true, false, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir.path() / CREDENTIALS_FILE);
        if (c.session) store_session();
        auto config = test::watching_config();
        if (!c.all_watched) config.watched_apps.pop_back();
        auto driver = started_driver(config);
        app->clear();
        // 20:44 in Berlin: 960 s before the 21:00 start.
        desktop.set_wall(test::at("2026-12-14T19:44:00Z"));
        driver->run_pass();
        desktop.advance(50ms);
        driver->run_pass();
        std::vector<Call> want;
        if (c.reminded) want.push_back({"notify", "Cutoff in 15 minutes", "Wrap it up. 21:00 is the line."});
        EXPECT_EQ(app->calls_of("notify"), want) << c.what;
    }
}

TEST_F(DriverFrame, RemindersFollowTheStartTimeAndAClockSetBack) {
    store_session();
    auto driver = started_driver();
    auto& s = driver->state();
    auto pass_at = [&](const char* utc) {
        app->clear();
        desktop.set_wall(test::at(utc));
        driver->run_pass();
        std::vector<std::string> titles;
        for (const auto& c : app->calls_of("notify")) titles.push_back(c.first);
        return titles;
    };
    using Titles = std::vector<std::string>;
    EXPECT_EQ(pass_at("2026-12-14T20:30:00Z"), Titles{}) << "21:30 in Berlin: tomorrow's start is far";
    EXPECT_EQ(pass_at("2026-12-14T19:44:30Z"), Titles{"Cutoff in 15 minutes"}) << "set back to 20:44:30";
    EXPECT_EQ(pass_at("2026-12-14T19:50:00Z"), Titles{});
    s.config.default_window.start = {21, 5};
    EXPECT_EQ(pass_at("2026-12-14T19:50:00.050Z"), Titles{"Cutoff in 15 minutes"}) << "the start moved to 21:05";
    EXPECT_EQ(pass_at("2026-12-14T20:03:00Z"), Titles{"Cutoff in 1 minute"});
}
