#include "core/event_log.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "core/event_log_damage.hpp"
#include "core/files.hpp"
#include "core/usage.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

using test::at;

const Instant kReadTime = Instant{} + 1'700'000'000s;

class EventLogTest : public ::testing::Test {
protected:
    std::filesystem::path db_path() const { return dir_.path() / "events.db"; }

    EventLog open() {
        auto log = open_event_log(db_path(), [] { return kReadTime; });
        EXPECT_TRUE(log) << log.error().to_string();
        return std::move(log).value();
    }

    // Runs raw SQL on the test's own connection (fixtures that the API never writes).
    static void exec(EventLog& log, std::string_view sql) {
        auto r = log.connection().execute_batch(sql);
        ASSERT_TRUE(r) << r.error().debug_string();
    }

    static std::string text_of(EventLog& log, std::string_view sql) {
        auto st = log.prepare(sql);
        EXPECT_TRUE(st);
        auto more = st->step();
        EXPECT_TRUE(more && *more) << sql;
        auto t = st->row().get_text(0);
        return t ? *t : std::string("<not text>");
    }

    static std::int64_t int_of(EventLog& log, std::string_view sql) {
        auto st = log.prepare(sql);
        EXPECT_TRUE(st);
        auto more = st->step();
        EXPECT_TRUE(more && *more) << sql;
        auto v = st->row().get_i64(0);
        return v ? *v : -1;
    }

    // Maps the one row of a query through map_event_row.
    static Expected<EventRow, EventLogError> map_query(EventLog& log, std::string_view sql) {
        auto st = log.prepare(sql);
        EXPECT_TRUE(st) << sql;
        return query_one_event(*st, kReadTime);
    }

    test::TempDir dir_;
};

TEST_F(EventLogTest, OpenCreatesTheSchemaAndReopenKeepsRows) {
    {
        EventLog log = open();
        EXPECT_EQ(text_of(log, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(int_of(log, "PRAGMA busy_timeout"), 5000);
        std::set<std::string> objects;
        auto st = log.prepare("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
        ASSERT_TRUE(st);
        while (*st->step()) objects.insert(*st->row().get_text(0));
        EXPECT_EQ(objects, (std::set<std::string>{"table:events", "table:app_usage_hourly", "table:app_names",
                                                 "index:events_type_seq", "index:app_usage_hourly_synced",
                                                 "index:app_usage_hourly_range", "index:events_occurred_at"}));
        // The time range read is served by the time index, not by a scan of the whole log.
        auto plan = log.prepare("EXPLAIN QUERY PLAN " + std::string(sql::events_between));
        ASSERT_TRUE(plan);
        std::string details;
        while (*plan->step()) details += *plan->row().get_text(3) + "\n";
        EXPECT_NE(details.find("SEARCH events USING INDEX events_occurred_at ("), std::string::npos) << details;
        ASSERT_TRUE(append_event(log, "violation", at("2025-01-15T22:10:05Z"), "Europe/Berlin", {{"app", "code.exe"}}));
        ASSERT_TRUE(add_usage_seconds(log, at("2025-01-15T22:00:00Z"), "code.exe", "Europe/Berlin", 60));
        ASSERT_TRUE(upsert_app_name(log, "code.exe", "Visual Studio Code"));
    }
    EventLog again = open();
    EXPECT_EQ(int_of(again, "SELECT COUNT(*) FROM events"), 1);
    EXPECT_EQ(int_of(again, "SELECT COUNT(*) FROM app_usage_hourly"), 1);
    EXPECT_EQ(int_of(again, "SELECT COUNT(*) FROM app_names"), 1);
    // A new append continues the sequence.
    auto seq = append_event(again, "violation", at("2025-01-15T22:11:00Z"), "UTC", json::Sorted::object());
    ASSERT_TRUE(seq);
    EXPECT_EQ(*seq, 2u);
}

TEST_F(EventLogTest, TheDatabaseAndItsJournalFilesAreTheOwnersOnly) {
#ifdef _WIN32
    // No permission bits: the files take their folder's access rules.
    EventLog log = open();
    ASSERT_TRUE(append_event(log, "violation", at("2025-01-15T22:10:05Z"), "UTC", json::Sorted::object()));
    for (const char* name : {"events.db", "events.db-wal", "events.db-shm"}) {
        const auto perms = std::filesystem::status(dir_.path() / name).permissions();
        EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none) << name;
    }
#else
    // A lenient mask shows what the log asks for itself.
    struct Lenient {
        mode_t old = ::umask(0);
        ~Lenient() { ::umask(old); }
    } lenient;
    EventLog log = open();
    ASSERT_TRUE(append_event(log, "violation", at("2025-01-15T22:10:05Z"), "UTC", json::Sorted::object()));
    for (const char* name : {"events.db", "events.db-wal", "events.db-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir_.path() / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
#endif
}

TEST_F(EventLogTest, OpenFailsWithoutAConnectionWhereNoFileCanBe) {
    std::ofstream(dir_.path() / "plain-file") << "x";
    const std::filesystem::path bad[] = {
        dir_.path() / "missing" / "events.db",     // parent folder missing
        dir_.path() / "plain-file" / "events.db",  // parent is a file
        dir_.path(),                               // a folder
    };
    for (const auto& p : bad) {
        auto log = open_event_log(p, {});
        ASSERT_FALSE(log) << p;
        EXPECT_EQ(log.error().kind, EventLogError::Kind::DatabaseError);
        EXPECT_EQ(log.error().to_string().rfind("Database error: ", 0), 0u) << log.error().to_string();
        EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
    }
    auto nul = open_event_log(std::string("events\0.db", 10), {});
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().database.kind, DbError::Kind::InvalidPath);
    // A name that is not text: stray bytes on POSIX, a lone surrogate on Windows.
#ifdef _WIN32
    auto not_utf8 = open_event_log(dir_.path() / std::wstring(L"ev\xD800.db"), {});
#else
    auto not_utf8 = open_event_log(dir_.path() / "ev\xFF.db", {});
#endif
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().database.kind, DbError::Kind::InvalidPath);
}

TEST_F(EventLogTest, AppendAssignsSeqIdsAndWritesTheOffsetForm) {
    EventLog log = open();
    const Instant base = at("2025-01-15T22:10:05Z");
    const std::pair<Nanos, const char*> cases[] = {
        {0ns, "2025-01-15T22:10:05+00:00"},
        {7ms, "2025-01-15T22:10:05.007+00:00"},
        {1ns, "2025-01-15T22:10:05.000000001+00:00"},
        {1500ns, "2025-01-15T22:10:05.000001500+00:00"},
        {123ms, "2025-01-15T22:10:05.123+00:00"},
        {250us, "2025-01-15T22:10:05.000250+00:00"},
    };
    const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    std::uint64_t last_seq = 0;
    for (const auto& [offset, text] : cases) {
        auto seq = append_event(log, "grace_started", base + offset, "Europe/Berlin", {{"z", 1}, {"a", "x"}});
        ASSERT_TRUE(seq) << seq.error().to_string();
        EXPECT_GT(*seq, last_seq);
        last_seq = *seq;
        auto st = log.prepare("SELECT occurred_at, event_id, payload, synced FROM events WHERE seq = ?1");
        ASSERT_TRUE(st);
        ASSERT_TRUE(st->bind_u64(1, *seq));
        ASSERT_TRUE(*st->step());
        EXPECT_EQ(*st->row().get_text(0), text);
        std::string id = *st->row().get_text(1);
        EXPECT_TRUE(std::regex_match(id, v4)) << id;
        ids.insert(id);
        EXPECT_EQ(*st->row().get_text(2), R"({"a":"x","z":1})");
        EXPECT_EQ(*st->row().get_i64(3), 0);
    }
    EXPECT_EQ(ids.size(), std::size(cases));

    auto rows = events_by_type(log, "grace_started");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), std::size(cases));
    for (std::size_t i = 0; i < rows->size(); ++i) {
        EXPECT_EQ((*rows)[i].occurred_at, base + cases[i].first);
        EXPECT_EQ((*rows)[i].local_tz, "Europe/Berlin");
        EXPECT_EQ((*rows)[i].payload, (json::Sorted{{"a", "x"}, {"z", 1}}));
        EXPECT_EQ((*rows)[i].type, "grace_started");
    }
}

TEST_F(EventLogTest, OutsideTextIsBoundNotSpliced) {
    EventLog log = open();
    const std::string hostile = "x'); DROP TABLE events; --";
    ASSERT_TRUE(append_event(log, hostile, at("2025-01-15T22:10:05Z"), hostile, {{hostile, hostile}}));
    ASSERT_TRUE(upsert_app_name(log, hostile, hostile));
    auto rows = events_by_type(log, hostile);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().local_tz, hostile);
    auto name = display_name_of(log, hostile);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, hostile);
}

TEST_F(EventLogTest, MapEventRowFallsBackOrFailsColumnByColumn) {
    EventLog log = open();
    exec(log,
         "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) VALUES "
         "('a', 'not a date', 'UTC', 't', '{\"clean\":true}'),"
         "('b', '2025-01-15 22:10:05.5-01:00', 'UTC', 't', '{'),"
         "('c', '2025-01-15T22:10:05Z', 'UTC', 't', '  [1, 2]  ')");
    auto rows = events_by_type(log, "t");
    ASSERT_TRUE(rows) << rows.error().to_string();
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].occurred_at, kReadTime);
    EXPECT_EQ((*rows)[0].payload, (json::Sorted{{"clean", true}}));
    EXPECT_EQ((*rows)[1].occurred_at, at("2025-01-15T23:10:05.5Z"));
    EXPECT_TRUE((*rows)[1].payload.is_null());
    EXPECT_EQ((*rows)[2].payload, json::Sorted::array({1, 2}));

    std::string deep(129, '[');
    deep += std::string(129, ']');
    std::string ok(128, '[');
    ok += std::string(128, ']');
    auto deep_row = map_query(log, "SELECT 1, 'id', '2025-01-15T22:10:05Z', 'UTC', 't', '" + deep + "'");
    ASSERT_TRUE(deep_row);
    EXPECT_TRUE(deep_row->payload.is_null());
    auto ok_row = map_query(log, "SELECT 1, 'id', '2025-01-15T22:10:05Z', 'UTC', 't', '" + ok + "'");
    ASSERT_TRUE(ok_row);
    EXPECT_TRUE(ok_row->payload.is_array());

    struct Bad {
        const char* sql;
        DbError::Kind kind;
    };
    const Bad bad[] = {
        {"SELECT seq, event_id, occurred_at, local_tz, type, NULL FROM events LIMIT 1", DbError::Kind::InvalidColumnType},
        {"SELECT -1, 'id', 'x', 'UTC', 't', '{}'", DbError::Kind::IntegralValueOutOfRange},
        {"SELECT '1', 'id', 'x', 'UTC', 't', '{}'", DbError::Kind::InvalidColumnType},
        {"SELECT 1.0, 'id', 'x', 'UTC', 't', '{}'", DbError::Kind::InvalidColumnType},
        {"SELECT 1, 7, 'x', 'UTC', 't', '{}'", DbError::Kind::InvalidColumnType},
        {"SELECT 1, 'id', x'41', 'UTC', 't', '{}'", DbError::Kind::InvalidColumnType},
        {"SELECT 1, 'id', 'x', CAST(x'ff' AS TEXT), 't', '{}'", DbError::Kind::Conversion},
    };
    for (const auto& b : bad) {
        auto r = map_query(log, b.sql);
        ASSERT_FALSE(r) << b.sql;
        EXPECT_EQ(r.error().kind, EventLogError::Kind::DatabaseError);
        EXPECT_EQ(r.error().database.kind, b.kind) << b.sql << ": " << r.error().to_string();
    }
    auto null_payload = map_query(log, bad[0].sql);
    EXPECT_EQ(null_payload.error().to_string(), "Database error: Invalid column type Null at index: 5, name: NULL");

    // One bad row fails the whole read.
    exec(log, "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) VALUES ('d', 'x', 'UTC', 't', CAST(x'ff' AS TEXT))");
    EXPECT_FALSE(events_by_type(log, "t"));
}

TEST_F(EventLogTest, RangeIncludesBothBoundsAndKeepsSeqOrder) {
    EventLog log = open();
    const Instant t0 = at("2025-01-15T22:00:00Z");
    // Appended out of time order: the range keeps seq order.
    for (auto offset : {Nanos{30s}, Nanos{0s}, Nanos{60s}, Nanos{61s}, Nanos{500ms}, Nanos{-1ns}})
        ASSERT_TRUE(append_event(log, "x", t0 + offset, "UTC", {{"offset_ns", offset.count()}}));
    auto offsets = [&](Instant from, Instant to) {
        std::vector<std::int64_t> out;
        auto rows = events_in_range(log, from, to);
        EXPECT_TRUE(rows);
        for (const auto& r : *rows) out.push_back(r.payload["offset_ns"].get<std::int64_t>());
        return out;
    };
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(offsets(t0, t0 + 60s), (V{30'000'000'000, 0, 60'000'000'000, 500'000'000}));
    EXPECT_EQ(offsets(t0 + 500ms, t0 + 500ms), (V{500'000'000}));
    EXPECT_EQ(offsets(t0 + 60s, t0), V{});
    EXPECT_EQ(offsets(t0 - 1ns, t0 - 1ns), (V{-1}));
    // A whole second sorts before the same second with a fraction.
    EXPECT_EQ(offsets(t0, t0 + 1ns), (V{0}));
}

TEST_F(EventLogTest, QueryOneEventAndTheDriverQueries) {
    EventLog log = open();
    auto st = log.prepare(sql::last_event);
    ASSERT_TRUE(st);
    auto none = query_one_event(*st, kReadTime);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is_no_rows());
    auto with_param = log.prepare(sql::events_after);
    ASSERT_TRUE(with_param);
    auto param_error = query_one_event(*with_param, kReadTime);
    ASSERT_FALSE(param_error);
    EXPECT_EQ(param_error.error().database.kind, DbError::Kind::InvalidParameterCount);

    auto latest = latest_window_started(log);
    ASSERT_TRUE(latest);
    EXPECT_FALSE(*latest);

    const Instant t = at("2025-01-15T21:00:00Z");
    auto s1 = *append_event(log, "window_started", t, "UTC", json::Sorted::object());
    auto s2 = *append_event(log, "window_started", t + 24h, "UTC", json::Sorted::object());
    auto s3 = *append_event(log, "window_completed", t + 33h, "UTC", {{"clean", true}});
    latest = latest_window_started(log);
    ASSERT_TRUE(latest && *latest);
    EXPECT_EQ((*latest)->seq, s2);
    EXPECT_EQ(*window_completed_after(log, s2), true);
    EXPECT_EQ(*window_completed_after(log, s3), false);
    auto after = events_after(log, s1);
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 2u);
    EXPECT_EQ((*after)[0].seq, s2);
    EXPECT_EQ((*after)[1].seq, s3);
    auto too_big = events_after(log, std::uint64_t{1} << 63);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().database.kind, DbError::Kind::ParameterOutOfRange);
}

TEST_F(EventLogTest, LastActivityIsTheLaterOfEventAndBucketEnd) {
    EventLog log = open();
    auto none = last_activity_at(log);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    ASSERT_TRUE(add_usage_seconds(log, at("2025-01-15T22:00:00Z"), "code.exe", "UTC", 10));
    EXPECT_EQ(*last_activity_at(log), at("2025-01-15T23:00:00Z"));
    ASSERT_TRUE(append_event(log, "x", at("2025-01-15T22:10:00Z"), "UTC", json::Sorted::object()));
    EXPECT_EQ(*last_activity_at(log), at("2025-01-15T23:00:00Z"));
    ASSERT_TRUE(append_event(log, "x", at("2025-01-15T23:30:00Z"), "UTC", json::Sorted::object()));
    EXPECT_EQ(*last_activity_at(log), at("2025-01-15T23:30:00Z"));
    // The last event by seq counts, not the latest instant.
    ASSERT_TRUE(append_event(log, "x", at("2025-01-15T20:00:00Z"), "UTC", json::Sorted::object()));
    EXPECT_EQ(*last_activity_at(log), at("2025-01-15T23:00:00Z"));
    // An unreadable newest bucket key is no candidate; a non-text key is an error.
    exec(log, "INSERT INTO app_usage_hourly (hour_start_utc, app_id, local_tz) VALUES ('zz', 'a', 'UTC')");
    EXPECT_EQ(*last_activity_at(log), at("2025-01-15T20:00:00Z"));
    exec(log, "DELETE FROM app_usage_hourly; INSERT INTO app_usage_hourly (hour_start_utc, app_id, local_tz) VALUES (x'35', 'a', 'UTC')");
    auto bad = last_activity_at(log);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().database.kind, DbError::Kind::InvalidColumnType);
}

TEST_F(EventLogTest, WithoutAClockNothingReadsTheSystemClock) {
    auto opened = open_event_log(db_path(), {});
    ASSERT_TRUE(opened);
    ASSERT_TRUE(upsert_app_name(*opened, "code.exe", "Visual Studio Code"));
    EXPECT_EQ(text_of(*opened, "SELECT updated_at FROM app_names"), "1970-01-01T00:00:00+00:00");
    ASSERT_TRUE(opened->connection().execute_batch(
        "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) VALUES ('e', 'soon', 'UTC', 'x', '{}')"));
    auto rows = events_after(*opened, 0);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(rows->front().occurred_at, Instant{});
}

TEST_F(EventLogTest, AppNamesUpsertReplacesAndStamps) {
    Instant now = at("2025-01-15T22:10:05.123Z");
    auto opened = open_event_log(db_path(), [&now] { return now; });
    ASSERT_TRUE(opened);
    EventLog& log = *opened;
    ASSERT_TRUE(upsert_app_name(log, "code.exe", "Code"));
    now += 1s;
    ASSERT_TRUE(upsert_app_name(log, "code.exe", "Visual Studio Code"));
    ASSERT_TRUE(upsert_app_name(log, "zed.exe", "Zed"));
    auto names = load_app_names(log);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::unordered_map<std::string, std::string>{{"code.exe", "Visual Studio Code"}, {"zed.exe", "Zed"}}));
    EXPECT_EQ(text_of(log, "SELECT updated_at FROM app_names WHERE app_id = 'code.exe'"), "2025-01-15T22:10:06.123+00:00");
    EXPECT_EQ(int_of(log, "SELECT COUNT(*) FROM app_names"), 2);
    EXPECT_EQ(*display_name_of(log, "zed.exe"), "Zed");
    EXPECT_EQ(*display_name_of(log, "ZED.EXE"), std::nullopt);
}

TEST_F(EventLogTest, UnsyncedBatchesAndMarkingUpToABound) {
    EventLog log = open();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(append_event(log, "x", at("2025-01-15T22:00:00Z") + i * 1s, "UTC", {{"i", i}}));
    auto batch = unsynced_events(log, 3);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 3u);
    EXPECT_EQ(batch->front().seq, 1u);
    EXPECT_EQ(batch->back().seq, 3u);
    ASSERT_TRUE(mark_events_synced(log, batch->back().seq));
    batch = unsynced_events(log, 100);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->size(), 2u);
    EXPECT_EQ(batch->front().seq, 4u);
    ASSERT_TRUE(mark_events_synced(log, 0));
    EXPECT_EQ(unsynced_events(log, 100)->size(), 2u);
}

TEST_F(EventLogTest, AppendWaitsBehindAnotherConnectionsWriteLock) {
    EventLog writer = open();
    EventLog holder = open();
    exec(holder, "BEGIN IMMEDIATE");
    std::atomic<bool> started{false};
    Expected<std::uint64_t, EventLogError> result = std::uint64_t{0};
    std::thread t([&] {
        started = true;
        result = append_event(writer, "x", at("2025-01-15T22:00:00Z"), "UTC", json::Sorted::object());
    });
    while (!started) std::this_thread::yield();
    // Hold the lock a little while the append is waiting on it; the busy timeout is 5 s.
    std::this_thread::sleep_for(200ms);
    exec(holder, "COMMIT");
    t.join();
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(*result, 1u);

    // Readers on another connection go on while a write transaction is open (WAL).
    exec(holder, "BEGIN IMMEDIATE; INSERT INTO app_names VALUES ('a', 'b', 'c')");
    auto rows = events_by_type(writer, "x");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 1u);
    exec(holder, "ROLLBACK");
}

TEST(EventLogError, DisplayAndDebugForms) {
    auto db = EventLogError::database_error(DbError{DbError::Kind::Sqlite, SQLITE_BUSY, "database is locked"});
    EXPECT_EQ(db.to_string(), "Database error: database is locked");
    EXPECT_EQ(db.debug_string(), "DatabaseError(Sqlite(5, \"database is locked\"))");
    ASSERT_NE(db.source(), nullptr);
    EXPECT_TRUE(db.source()->is_busy());
    auto js = EventLogError::json_error("bad");
    EXPECT_EQ(js.to_string(), "JSON error: bad");
    EXPECT_EQ(js.source(), nullptr);
    EXPECT_EQ(EventLogError::invalid_event_type().to_string(), "Invalid event type");
    EXPECT_EQ(EventLogError::invalid_event_type().debug_string(), "InvalidEventType");
}

}  // namespace
}  // namespace dw

namespace dw {
namespace {

TEST(DamagedEventLog, ItsWriteAheadFileGoesAsideWithItAndItsSharedMemoryIsDropped) {
    test::TempDir dir;
    const auto db = dir.path() / "events.db";
    ASSERT_TRUE(write_file_atomic(db, "main"));
    ASSERT_TRUE(write_file_atomic(dir.path() / "events.db-wal", "journal"));
    ASSERT_TRUE(write_file_atomic(dir.path() / "events.db-shm", "index"));
    // A name taken by either file of an earlier one is skipped.
    ASSERT_TRUE(write_file_atomic(dir.path() / "events.db.unreadable-1-wal", "older"));

    auto kept = set_aside_event_log(db);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(*kept, "events.db.unreadable-2");
    EXPECT_EQ(read_file(dir.path() / "events.db.unreadable-2").value_or(""), "main");
    EXPECT_EQ(read_file(dir.path() / "events.db.unreadable-2-wal").value_or(""), "journal");
    EXPECT_EQ(read_file(dir.path() / "events.db.unreadable-1-wal").value_or(""), "older");
    for (const char* gone : {"events.db", "events.db-wal", "events.db-shm"})
        EXPECT_FALSE(std::filesystem::exists(dir.path() / gone)) << gone;

    // A sound log has no damage to find.
    auto log = open_event_log(db, {});
    ASSERT_TRUE(log);
    auto damage = find_event_log_damage(*log);
    ASSERT_TRUE(damage);
    EXPECT_EQ(*damage, std::nullopt);
}

}  // namespace
}  // namespace dw
