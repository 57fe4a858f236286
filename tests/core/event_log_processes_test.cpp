// events.db shared with another process, as a user who reads the log with the sqlite3
// tool does: the reader's close must never take the write-ahead file away from this
// process's connections, whose rows it still holds.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/event_log.hpp"
#include "core/unique_fd.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

constexpr int kRows = 12;

// Rows in events.db as a fresh process finds them, -1 when it cannot read them.
int rows_seen_by_another_process(const std::filesystem::path& db) {
    int to_parent[2];
    if (::pipe(to_parent) != 0) return -1;
    const UniqueFd in(to_parent[0]), out(to_parent[1]);
    const pid_t reader = ::fork();
    if (reader == 0) {
        sqlite3* raw = nullptr;
        int count = -1;
        // Opened as the sqlite3 tool opens it: for reading and writing.
        if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(raw, 5000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM events", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(raw);  // the last reader of a file nobody else holds cleans up after it
        (void)!::write(to_parent[1], &count, sizeof count);
        ::_exit(0);
    }
    int count = -1;
    if (reader < 0 || ::read(to_parent[0], &count, sizeof count) != sizeof count) count = -1;
    ::waitpid(reader, nullptr, 0);
    return count;
}

TEST(EventLogAcrossProcesses, AReadByAnotherProcessLosesNoRowOfAWriterKilledAfterIt) {
    test::TempDir dir;
    const auto db = dir.path() / "events.db";
    int to_writer[2], to_test[2];
    ASSERT_EQ(::pipe(to_writer), 0);
    const UniqueFd writer_in(to_writer[0]), test_out(to_writer[1]);
    ASSERT_EQ(::pipe(to_test), 0);
    const UniqueFd test_in(to_test[0]), writer_out(to_test[1]);

    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The program: the driver's connection, then the reports' own, as the shell opens them.
        auto now = [] { return test::at("2026-12-16T21:00:00Z"); };
        auto driver = open_event_log(db, now);
        bool ok = driver && append_event(*driver, "window_started", now(), "UTC", json::Sorted::object()).has_value();
        auto reports = open_event_log(db, now);
        char c = ok && reports ? 'r' : 'n';
        (void)!::write(to_test[1], &c, 1);
        if (::read(to_writer[0], &c, 1) != 1) ::_exit(1);
        for (int i = 1; i < kRows && ok; ++i)
            ok = append_event(*driver, "grace_started", now(), "UTC", json::Sorted::object()).has_value();
        c = ok ? 'w' : 'n';
        (void)!::write(to_test[1], &c, 1);
        for (;;) ::pause();  // recording on, until it is killed
    }
    char c = 0;
    ASSERT_EQ(::read(to_test[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');
    EXPECT_EQ(rows_seen_by_another_process(db), 1);

    ASSERT_EQ(::write(to_writer[1], "g", 1), 1);
    ASSERT_EQ(::read(to_test[0], &c, 1), 1);
    EXPECT_EQ(c, 'w');
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    EXPECT_EQ(rows_seen_by_another_process(db), kRows);
}

}  // namespace
}  // namespace dw

#endif  // _WIN32
