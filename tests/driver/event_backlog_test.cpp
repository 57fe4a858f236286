#include "desktop/driver/event_backlog.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "desktop/driver/record_events.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class EventBacklogTest : public test::DriverFixture {
protected:
    std::vector<std::string> stored_types(DriverState& s) {
        std::vector<std::string> out;
        for (const auto& e : test::stored_events(*s.events)) out.push_back(e.type);
        return out;
    }
};

// Another program holds the write lock: rows wait in order, newer ones queue behind
// them without a write of their own, and all go in once the lock is gone.
TEST_F(EventBacklogTest, RowsTheLogRefusesAreWrittenLaterInOrder) {
    auto driver = started_driver();
    auto& s = driver->state();
    ASSERT_TRUE(s.events->connection().set_busy_timeout(0));  // fail at once rather than after 5 s
    auto blocker = sqlite::Connection::open((dir.path() / "events.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(blocker);
    ASSERT_TRUE(blocker->execute_batch("BEGIN EXCLUSIVE"));

    testing::internal::CaptureStderr();
    record_machine_events(s, {event::GraceStarted{"code.exe", 300}, event::GraceResolved{}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("event log: could not write grace_started (kept for a later write): Database error: ", 0), 0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    ASSERT_EQ(s.event_backlog.rows.size(), 2u);

    ASSERT_TRUE(blocker->execute_batch("COMMIT"));
    const Instant t0 = s.clock.now_utc();
    desktop.advance(1s);
    testing::internal::CaptureStderr();
    record_event(s, "config_changed", s.clock.now_utc(), "Europe/Berlin", json::Sorted::object());
    retry_kept_events(s, s.clock.now_utc());  // the retry is not due yet
    EXPECT_TRUE(stored_types(s).empty());
    EXPECT_EQ(s.event_backlog.rows.size(), 3u);

    retry_kept_events(s, t0 + kEventRetryInterval);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "event log: wrote 3 kept events, 0 still waiting\n");
    EXPECT_EQ(stored_types(s), (std::vector<std::string>{"grace_started", "grace_resolved", "config_changed"}));
    EXPECT_TRUE(s.event_backlog.rows.empty());

    // With nothing waiting, a row is written at once.
    record_event(s, "config_changed", s.clock.now_utc(), "Europe/Berlin", json::Sorted::object());
    EXPECT_EQ(stored_types(s).size(), 4u);
}

// The pass retries on its own, before the upload.
TEST_F(EventBacklogTest, ThePassWritesWaitingRows) {
    auto driver = started_driver();
    auto& s = driver->state();
    ASSERT_TRUE(s.events->connection().set_busy_timeout(0));
    auto blocker = sqlite::Connection::open((dir.path() / "events.db").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(blocker);
    ASSERT_TRUE(blocker->execute_batch("BEGIN EXCLUSIVE"));
    testing::internal::CaptureStderr();
    record_event(s, "config_changed", s.clock.now_utc(), "Europe/Berlin", json::Sorted::object());
    ASSERT_TRUE(blocker->execute_batch("COMMIT"));
    for (int i = 0; i < 11; ++i) {
        desktop.advance(1s);
        driver->run_pass();
    }
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(stored_types(s), (std::vector<std::string>{"config_changed"}));
}

}  // namespace
