#include "core/streaks.hpp"

#include <gtest/gtest.h>

#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

using test::at;

struct Ev {
    const char* type;  // "done" (window_completed), "pause" (pause_used)
    const char* when;
    json::Sorted payload;
};

struct Case {
    const char* name;
    std::vector<Ev> events;
    NightStreaks expected;
    const char* zone = "UTC";
};

json::Sorted clean(bool c) { return {{"clean", c}, {"unverified", !c}}; }

TEST(NightStreaks, RunsOverCompletedNights) {
    const Case cases[] = {
        {"no completions", {{"pause", "2025-01-10T01:00:00Z", json::Sorted::object()}}, {0, 0}},
        {"one clean", {{"done", "2025-01-11T06:00:00Z", clean(true)}}, {1, 1}},
        {"one fall", {{"done", "2025-01-11T06:00:00Z", clean(false)}}, {0, 0}},
        {"clean clean fall clean",
         {{"done", "2025-01-11T06:00:00Z", clean(true)},
          {"done", "2025-01-12T06:00:00Z", clean(true)},
          {"done", "2025-01-13T06:00:00Z", clean(false)},
          {"done", "2025-01-14T06:00:00Z", clean(true)}},
         {1, 2}},
        {"gap of days does not break",
         {{"done", "2025-01-01T06:00:00Z", clean(true)}, {"done", "2025-01-05T06:00:00Z", clean(true)}},
         {2, 2}},
        {"latest completion of a date wins",
         {{"done", "2025-01-11T05:00:00Z", clean(true)}, {"done", "2025-01-11T06:00:00Z", clean(false)}},
         {0, 0}},
        {"same date, seq order not time order",
         {{"done", "2025-01-11T06:00:00Z", clean(false)}, {"done", "2025-01-11T05:00:00Z", clean(true)}},
         {1, 1}},
        {"appended out of date order",
         {{"done", "2025-01-13T06:00:00Z", clean(true)},
          {"done", "2025-01-11T06:00:00Z", clean(true)},
          {"done", "2025-01-12T06:00:00Z", clean(false)}},
         {1, 1}},
        {"clean must be a JSON boolean",
         {{"done", "2025-01-11T06:00:00Z", {{"clean", "true"}}},
          {"done", "2025-01-12T06:00:00Z", json::Sorted::object()},
          {"done", "2025-01-13T06:00:00Z", json::Sorted::array({true})},
          {"done", "2025-01-14T06:00:00Z", {{"clean", 1}}}},
         {0, 0}},
        {"pause the day before does not cover the morning completion",
         {{"pause", "2025-01-10T15:00:00Z", json::Sorted::object()},
          {"done", "2025-01-11T06:00:00Z", clean(false)}},
         {0, 0}},
        {"pause on the completion's date leaves it out",
         {{"done", "2025-01-10T06:00:00Z", clean(true)},
          {"pause", "2025-01-11T01:00:00Z", json::Sorted::object()},
          {"done", "2025-01-11T06:00:00Z", clean(false)},
          {"done", "2025-01-12T06:00:00Z", clean(true)}},
         {2, 2}},
        {"dated in London", {{"done", "2025-01-15T23:30:00Z", clean(true)}, {"done", "2025-01-16T06:00:00Z", clean(false)}},
         {0, 1}, "Europe/London"},
        {"dated in Berlin", {{"done", "2025-01-15T23:30:00Z", clean(true)}, {"done", "2025-01-16T06:00:00Z", clean(false)}},
         {0, 0}, "Europe/Berlin"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto log = open_event_log(dir.path() / "events.db", {});
        ASSERT_TRUE(log);
        for (const auto& e : c.events) {
            std::string_view type = std::string_view(e.type) == "done" ? "window_completed" : "pause_used";
            ASSERT_TRUE(append_event(*log, type, at(e.when), c.zone, e.payload));
        }
        auto got = night_streaks(*log, *date::locate_zone(c.zone));
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        EXPECT_EQ(got->current, c.expected.current) << c.name;
        EXPECT_EQ(got->longest, c.expected.longest) << c.name;
    }
}

TEST(NightStreaks, UnreadableRowsCountAsNotCleanAndBadColumnsFail) {
    test::TempDir dir;
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    ASSERT_TRUE(append_event(*log, "window_completed", at("2025-01-11T06:00:00Z"), "UTC", clean(true)));
    ASSERT_TRUE(log->connection().execute_batch(
        "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) "
        "VALUES ('x', '2025-01-12T06:00:00Z', 'UTC', 'window_completed', 'not json')"));
    auto got = night_streaks(*log, *date::locate_zone("UTC"));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (NightStreaks{0, 1}));

    ASSERT_TRUE(log->connection().execute_batch(
        "INSERT INTO events (event_id, occurred_at, local_tz, type, payload) "
        "VALUES ('y', x'00', 'UTC', 'pause_used', '{}')"));
    auto failed = night_streaks(*log, *date::locate_zone("UTC"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Database error: Invalid column type Blob at index: 2", 0), 0u) << failed.error();
}

}  // namespace
}  // namespace dw
