// A linked computer whose driver cannot start: the popover says that monitoring is off and
// why, never that the computer is signed out; a database held by another process is tried
// again until the driver starts.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/files.hpp"
#include "tests/gtk/journeys/support/journey_fixture.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

TEST_F(Journey, ADamagedConfigSaysMonitoringIsOffAndWhy) {
    link();
    ASSERT_TRUE(write_file_atomic(data.path() / "config.json", R"({"grace_seconds": )"));
    launch("2026-12-16T12:00:00Z");

    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Monitoring is off", "isn't watching your curfew", "Failed to initialize driver: "}));
    shot("main", "monitoring-off");
    const std::string shown = text(popover());
    EXPECT_EQ(shown.find("Not signed in"), std::string::npos) << shown;
    EXPECT_EQ(eval(popover(), "document.querySelector('.sign-in-box')"), nullptr);
    EXPECT_NE(program_output().find("Failed to initialize driver: "), std::string::npos);
}

TEST_F(Journey, AnEventLogLockedByAnotherProgramIsTriedAgainUntilTheDriverStarts) {
    link();
    // Another program holds events.db for the first tries.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((data.path() / "events.db").c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    launch("2026-12-16T12:00:00Z");

    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Monitoring is off", "Failed to initialize driver: Database error: database is locked"}));
    shot("main", "locked");
    ASSERT_TRUE(wait_until([&] {
        return program_output().find("Failed to initialize driver: Database error: database is locked") != std::string::npos;
    }, kStepLimit));

    ASSERT_EQ(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    other.reset();
    ASSERT_TRUE(wait_text(popover(), {"NIGHT STREAK", "Tonight's cutoff", "9:00 PM → 6:00 AM"}));
    shot("main", "started");
    EXPECT_EQ(eval(popover(), "document.querySelector('.monitoring-off-box')"), nullptr);
    EXPECT_EQ(eval(popover(), "document.querySelector('.sign-in-box')"), nullptr);
}

// A data folder the program may not use: another copy may hold it in a way its lock cannot
// tell, or another user could change what is in it. No driver starts (nothing is recorded
// twice, nothing is taken from the other user's files), and the popover says why instead
// of offering to pair into it.
TEST_F(Journey, AFolderItMayNotUseStartsNoDriverAndThePopoverSaysWhy) {
    const struct {
        const char* step;
        std::function<void(const std::filesystem::path&)> make;
        std::string reason;
    } cases[] = {
        {"lock", [](const auto& d) { std::filesystem::create_directory(d / "duskwatch.lock"); },
         "Failed to lock the data folder: Is a directory"},
        {"open-folder", [](const auto& d) { std::filesystem::permissions(d, std::filesystem::perms(0777)); },
         "can be changed by other users (mode 0777)"},
    };
    link();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        std::filesystem::remove_all(data.path() / "duskwatch.lock");
        std::filesystem::permissions(data.path(), std::filesystem::perms(0700));
        c.make(data.path());
        // Inside the night's window, with a watched editor in front at the start.
        spawn(DW_DUSKWATCH, "2026-12-16T21:30:00Z");
        open_popover();
        ASSERT_TRUE(wait_text(popover(), {"Monitoring is off", "isn't watching your curfew", c.reason}));
        shot("main", c.step);
        EXPECT_EQ(eval(popover(), "document.querySelector('.sign-in-box')"), nullptr);
        EXPECT_NE(program_output().find(c.reason), std::string::npos) << program_output();
        // No driver ran: it would have opened the event log.
        EXPECT_FALSE(std::filesystem::exists(data.path() / "events.db"));
        kill_program();
    }
}

}  // namespace
}  // namespace dw::test
