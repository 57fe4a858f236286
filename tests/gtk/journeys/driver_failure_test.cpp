// A linked computer whose driver cannot start: the popover says that monitoring is off and
// why, never that the computer is signed out; a database held by another process is tried
// again until the driver starts.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "core/event_log.hpp"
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

// An event log whose pages are damaged and whose header is intact opens and then refuses
// every row: the program keeps it aside, records the night in a new one and says so.
TEST_F(Journey, ADamagedEventLogIsSetAsideTheNightIsRecordedAndThePopoverSaysSo) {
    link();
    const auto db = data.path() / "events.db";
    {
        auto log = open_event_log(db, {});
        ASSERT_TRUE(log);
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(append_event(*log, "grace_started", Instant{}, "UTC", {{"app", std::string(200, 'x')}}));
    }
    std::string bytes = read_file(db).value_or(std::string());
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5a ^ (i & 0x3f));
    ASSERT_TRUE(write_file_atomic(db, bytes));

    launch("2026-12-16T19:58:00Z");  // 20:58 in Berlin
    open_popover();
    ASSERT_TRUE(wait_text(popover(), {"Your earlier history couldn't be read", "events.db.unreadable-1", "NIGHT STREAK"}));
    shot("main", "set-aside");
    EXPECT_NE(program_output().find("kept as events.db.unreadable-1, a new log is started"), std::string::npos);
    EXPECT_EQ(read_file(data.path() / "events.db.unreadable-1").value_or(std::string()), bytes);

    advance(3min);
    front(kEditorPath, "Visual Studio Code");
    ASSERT_TRUE(wait_text(popover(), {"is open — past your curfew."}));
    kill_program();
    auto log = open_event_log(db, {});
    ASSERT_TRUE(log);
    for (const char* type : {"window_started", "grace_started"}) {
        auto rows = events_by_type(*log, type);
        ASSERT_TRUE(rows) << rows.error().to_string();
        EXPECT_EQ(rows->size(), 1u) << type;
    }
}

}  // namespace
}  // namespace dw::test
