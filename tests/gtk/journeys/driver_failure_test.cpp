// A linked computer whose driver cannot start: the popover says that monitoring is off and
// why, never that the computer is signed out; a database held by another process is tried
// again until the driver starts.
#include <sqlite3.h>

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

}  // namespace
}  // namespace dw::test
