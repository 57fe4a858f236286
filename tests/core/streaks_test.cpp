#include "core/streaks.hpp"

#include <gtest/gtest.h>

#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

using test::at;

// Night arithmetic for a window that crosses midnight, enough for these cases (the
// driver's own, with its daylight-saving rules, is what the reports pass).
NightDating utc_nights() {
    NightDating d;
    d.window = DailyWindow{{21, 0}, {6, 0}};
    d.zone = date::locate_zone("UTC");
    d.night_of = [](const NightDating::Moment& m, const DailyWindow& w) {
        const auto local = m.get_local_time();
        auto day = std::chrono::floor<date::days>(local);
        if (local - day < std::chrono::hours{w.end.hour}) day -= date::days{1};
        return LocalDate{date::sys_days{day.time_since_epoch()}};
    };
    d.planned_end = [](LocalDate night, const date::time_zone* zone, const DailyWindow& w) {
        const auto end = date::local_days{date::sys_days{night}.time_since_epoch()} + date::days{1} +
                         std::chrono::hours{w.end.hour};
        return Instant{zone->to_sys(end, date::choose::earliest).time_since_epoch()};
    };
    d.find_zone = [](std::string_view name) -> const date::time_zone* {
        try {
            return date::locate_zone(name);
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    return d;
}

struct Ev {
    const char* type;
    const char* when;
    json::Sorted payload;
};

json::Sorted started(const char* night) { return {{"night", night}, {"window", "21:00-06:00"}}; }
json::Sorted done(bool clean, bool unverified = false) { return {{"clean", clean}, {"unverified", unverified}}; }

TEST(NightStreaks, CountTheNightsOfTheHistory) {
    struct Case {
        const char* name;
        std::vector<Ev> events;
        NightStreaks expected;
    };
    const Case cases[] = {
        {"no events", {}, {0, 0}},
        // Nights before the first one are none; the nights after it without events count.
        {"one kept night, then none",
         {{"window_started", "2025-01-08T21:00:00Z", started("2025-01-08")},
          {"window_completed", "2025-01-09T06:00:00Z", done(true)}},
         {3, 3}},
        // The fall's completion shares its date with the next night's pause.
        {"a fall, a pause, a kept night",
         {{"window_started", "2025-01-08T21:00:00Z", started("2025-01-08")},
          {"window_completed", "2025-01-09T06:00:00Z", done(true)},
          {"window_started", "2025-01-09T21:00:00Z", started("2025-01-09")},
          {"violation", "2025-01-09T22:00:00Z", {{"app_id", "code.exe"}}},
          {"window_completed", "2025-01-10T06:00:00Z", done(false)},
          {"window_started", "2025-01-10T21:00:00Z", started("2025-01-10")},
          {"pause_used", "2025-01-10T23:15:00Z", {{"night", "2025-01-10"}}},
          {"window_completed", "2025-01-11T06:00:00Z", done(true)}},
         {0, 1}},
        // A fall followed by a gap is still a fall.
        {"a fall, then unverified",
         {{"window_started", "2025-01-10T21:00:00Z", started("2025-01-10")},
          {"violation", "2025-01-10T21:31:00Z", {{"app_id", "code.exe"}}},
          {"window_completed", "2025-01-11T06:00:00Z", done(false, true)}},
         {0, 0}},
        // Completions of an older version, without window_started: 300 s before their time.
        {"completions alone",
         {{"window_completed", "2025-01-09T06:00:00Z", done(true)},
          {"window_completed", "2025-01-10T06:00:00Z", json::Sorted::object()},
          {"window_completed", "2025-01-11T06:00:00Z", {{"clean", "false"}}}},
         {3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto log = open_event_log(dir.path() / "events.db", {});
        ASSERT_TRUE(log);
        for (const auto& e : c.events) ASSERT_TRUE(append_event(*log, e.type, at(e.when), "UTC", e.payload));
        auto got = night_streaks(*log, utc_nights(), at("2025-01-11T12:00:00Z"));
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(NightStreaks, UnreadableRowsAndBadColumns) {
    test::TempDir dir;
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    ASSERT_TRUE(append_event(*log, "window_completed", at("2025-01-10T06:00:00Z"), "UTC", done(true)));
    // A payload that does not parse tells of no fall: the night counts.
    ASSERT_TRUE(log->connection().execute_batch(
        "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) "
        "VALUES ('x', '2025-01-11T06:00:00Z', 'Nowhere/Atlantis', 'window_completed', 'not json')"));
    auto got = night_streaks(*log, utc_nights(), at("2025-01-11T12:00:00Z"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, (NightStreaks{2, 2}));

    ASSERT_TRUE(log->connection().execute_batch(
        "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) "
        "VALUES ('y', x'00', 'UTC', 'pause_used', '{}')"));
    auto failed = night_streaks(*log, utc_nights(), at("2025-01-11T12:00:00Z"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Database error: Invalid column type Blob at index: 2", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace dw
