#include "core/usage.hpp"

#include <gtest/gtest.h>

#include "core/catalog.hpp"
#include "core/usage_summary.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

using namespace std::chrono_literals;

using test::at;

TEST(HourBucket, StartsOnTheUtcHour) {
    const std::pair<const char*, const char*> cases[] = {
        {"2025-03-30T01:59:59.999999999Z", "2025-03-30T01:00:00Z"},
        {"2025-03-30T02:00:00Z", "2025-03-30T02:00:00Z"},
        {"2025-01-15T05:45:00+05:30", "2025-01-15T00:00:00Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:00:00Z"},
    };
    for (const auto& [in, key] : cases) {
        EXPECT_EQ(hour_bucket_start(at(in)), at(key)) << in;
        EXPECT_EQ(hour_key_text(at(in)), key) << in;
    }
}

class UsageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_event_log(dir_.path() / "events.db", {});
        ASSERT_TRUE(opened) << opened.error().to_string();
        log_.emplace(std::move(*opened));
    }
    void exec(std::string_view sql) {
        auto r = log_->connection().execute_batch(sql);
        ASSERT_TRUE(r) << r.error().debug_string();
    }
    std::vector<HourlyUsageRecord> all() {
        auto rows = usage_in_range(*log_, at("2000-01-01T00:00:00Z"), at("2100-01-01T00:00:00Z"));
        EXPECT_TRUE(rows) << rows.error().to_string();
        return rows ? *rows : std::vector<HourlyUsageRecord>{};
    }

    test::TempDir dir_;
    std::optional<EventLog> log_;
};

TEST_F(UsageStoreTest, UpsertCapsTheBucketAndResetsSynced) {
    const Instant h = at("2025-01-15T22:00:00Z");
    ASSERT_TRUE(add_usage_seconds(*log_, h + 10min, "code.exe", "Europe/Berlin", 3000));
    ASSERT_TRUE(mark_usage_synced(*log_, h, "code.exe"));
    EXPECT_EQ(all(), (std::vector<HourlyUsageRecord>{{h, "code.exe", "Europe/Berlin", 3000, true}}));
    ASSERT_TRUE(add_usage_seconds(*log_, h + 50min, "code.exe", "Europe/London", 1000));
    EXPECT_EQ(all(), (std::vector<HourlyUsageRecord>{{h, "code.exe", "Europe/London", 3600, false}}));
    ASSERT_TRUE(add_usage_seconds(*log_, h + 1h, "zed.exe", "UTC", 5000));
    auto rows = all();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], (HourlyUsageRecord{h + 1h, "zed.exe", "UTC", 3600, false}));
}

TEST_F(UsageStoreTest, UnsyncedReadAndRangeReadBounds) {
    const Instant h = at("2025-01-15T20:00:00Z");
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(add_usage_seconds(*log_, h + i * 1h, "b.exe", "UTC", 10 + i));
        ASSERT_TRUE(add_usage_seconds(*log_, h + i * 1h, "a.exe", "UTC", 20 + i));
    }
    ASSERT_TRUE(mark_usage_synced(*log_, h, "a.exe"));

    auto pending = unsynced_usage(*log_, h + 2h, 10);
    ASSERT_TRUE(pending);
    std::vector<std::pair<Instant, std::string>> keys;
    for (const auto& r : *pending) keys.emplace_back(r.hour_start_utc, r.app_id);
    EXPECT_EQ(keys, (decltype(keys){{h, "b.exe"}, {h + 1h, "a.exe"}, {h + 1h, "b.exe"}}));
    auto limited = unsynced_usage(*log_, h + 4h, 2);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 2u);

    auto range = usage_in_range(*log_, h + 1h, h + 3h);
    ASSERT_TRUE(range);
    ASSERT_EQ(range->size(), 4u);
    EXPECT_EQ(range->front().hour_start_utc, h + 1h);
    EXPECT_EQ(range->front().app_id, "a.exe");
    EXPECT_EQ(range->back().hour_start_utc, h + 2h);
    EXPECT_EQ(range->back().app_id, "b.exe");
}

TEST_F(UsageStoreTest, SecondsRangeReadIsExactToTheSecond) {
    const Instant h = at("2025-01-15T20:00:00Z");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(add_usage_seconds(*log_, h + i * 1h, "a.exe", "UTC", 10));
    auto starts = [&](Instant from, Instant to) {
        auto rows = usage_in_seconds_range(*log_, from, to);
        EXPECT_TRUE(rows) << rows.error().to_string();
        std::vector<Instant> out;
        for (const auto& r : rows ? *rows : std::vector<HourlyUsageRecord>{}) out.push_back(r.hour_start_utc);
        return out;
    };
    // A start inside an hour leaves that hour's bucket out; an end inside one keeps it.
    EXPECT_EQ(starts(h + 17min + 33s, h + 2h + 17min), (std::vector<Instant>{h + 1h, h + 2h}));
    // Fractions are dropped from both bounds; the end stays excluded.
    EXPECT_EQ(starts(h + 1h + 500ms, h + 3h + 999ms), (std::vector<Instant>{h + 1h, h + 2h}));
    EXPECT_EQ(starts(h + 1h + 1s, h + 3h + 1s), (std::vector<Instant>{h + 2h, h + 3h}));
}

TEST_F(UsageStoreTest, RowMappingReadsFlagsAndFailsOnBadRows) {
    exec("INSERT INTO app_usage_hourly VALUES ('2025-01-15T22:00:00Z', 'a.exe', 'UTC', 60, 2)");
    auto rows = all();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].synced);

    struct Bad {
        const char* insert;
        DbError::Kind kind;
    };
    const Bad bad[] = {
        {"INSERT INTO app_usage_hourly VALUES ('2025-01-15Tnot a date', 'b.exe', 'UTC', 60, 0)", DbError::Kind::Conversion},
        {"INSERT INTO app_usage_hourly VALUES ('2025-01-15T23:00:00Z', x'62', 'UTC', 60, 0)", DbError::Kind::InvalidColumnType},
        {"INSERT INTO app_usage_hourly VALUES ('2025-01-15T23:00:00Z', 'b.exe', 'UTC', 'sixty', 0)", DbError::Kind::InvalidColumnType},
        {"INSERT INTO app_usage_hourly VALUES ('2025-01-15T23:00:00Z', 'b.exe', 'UTC', -5, 0)", DbError::Kind::IntegralValueOutOfRange},
    };
    for (const auto& b : bad) {
        exec("DELETE FROM app_usage_hourly WHERE app_id != 'a.exe'");
        exec(b.insert);
        auto r = usage_in_range(*log_, at("2025-01-15T00:00:00Z"), at("2025-01-16T00:00:00Z"));
        ASSERT_FALSE(r) << b.insert;
        EXPECT_EQ(r.error().database.kind, b.kind) << b.insert << ": " << r.error().to_string();
    }
}

TEST_F(UsageStoreTest, ReadsUseTheirIndexes) {
    auto plan = [&](std::string_view sql) {
        auto st = log_->prepare("EXPLAIN QUERY PLAN " + std::string(sql));
        EXPECT_TRUE(st);
        std::string all;
        while (*st->step()) all += *st->row().get_text(3) + "\n";
        return all;
    };
    // The reports' range read is served by the covering index alone; the upload's read
    // of unsynced buckets keeps using the synced index.
    EXPECT_NE(plan(sql::usage_between).find("COVERING INDEX app_usage_hourly_range"), std::string::npos)
        << plan(sql::usage_between);
    EXPECT_NE(plan(sql::unsynced_usage).find("INDEX app_usage_hourly_synced"), std::string::npos)
        << plan(sql::unsynced_usage);
    // The count that sizes the range read beforehand searches an index too.
    EXPECT_NE(plan(sql::count_usage_between).find("SEARCH app_usage_hourly USING COVERING INDEX"), std::string::npos)
        << plan(sql::count_usage_between);
}

TEST(HourlyUsageRows, LocalDateHourAndCategory) {
    const Catalog catalog = load_embedded_catalog();
    auto rows_in = [&](const char* zone, std::vector<HourlyUsageRecord> records) {
        std::vector<UsageHourRow> out;
        for (const auto& row : hourly_usage_rows(records, *date::locate_zone(zone), catalog.apps)) out.push_back(row);
        return out;
    };
    using Rows = std::vector<UsageHourRow>;
    EXPECT_EQ(rows_in("Europe/Berlin", {{at("2025-01-15T23:00:00Z"), "code.exe", "Europe/Berlin", 120, false}}),
              (Rows{{"2025-01-16", 0, "code.exe", "Editors & IDEs", 120}}));
    EXPECT_EQ(rows_in("Asia/Kolkata", {{at("2025-01-15T00:00:00Z"), "chrome.exe", "Asia/Kolkata", 5, true}}),
              (Rows{{"2025-01-15", 5, "chrome.exe", "Browsers", 5}}));
    // Zero-second buckets give no row; the next follows directly.
    EXPECT_EQ(rows_in("UTC", {{at("2025-01-15T01:00:00Z"), "a.exe", "UTC", 0, false},
                              {at("2025-01-15T02:00:00Z"), "notepad.exe", "UTC", 7, false},
                              {at("2025-01-15T03:00:00Z"), "a.exe", "UTC", 0, false}}),
              (Rows{{"2025-01-15", 2, "notepad.exe", "Other", 7}}));
    EXPECT_TRUE(rows_in("UTC", {}).empty());
    // Across both daylight-saving changes of the year, in and out of order.
    std::vector<HourlyUsageRecord> dst;
    for (const char* t : {"2025-03-30T00:00:00Z", "2025-03-30T01:00:00Z", "2025-10-26T00:00:00Z",
                          "2025-10-26T01:00:00Z", "2025-03-30T00:30:00Z"})
        dst.push_back({at(t), "zed.exe", "Europe/Berlin", 1, false});
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& r : rows_in("Europe/Berlin", dst)) got.emplace_back(r.local_date, r.local_hour);
    EXPECT_EQ(got, (decltype(got){{"2025-03-30", 1}, {"2025-03-30", 3}, {"2025-10-26", 2}, {"2025-10-26", 2},
                                  {"2025-03-30", 1}}));
}

TEST(UsageSummary, RecordsAndSaturatingSums) {
    EXPECT_EQ(json::dump_compact(serialize_top_app({"code.exe", "Editors & IDEs", 90, std::nullopt})),
              R"({"app_id":"code.exe","category":"Editors & IDEs","active_seconds":90})");
    EXPECT_EQ(json::dump_compact(serialize_top_app({"code.exe", "Editors & IDEs", 90, "Visual Studio Code"})),
              R"({"app_id":"code.exe","category":"Editors & IDEs","active_seconds":90,"display_name":"Visual Studio Code"})");

    UsageDay day{"2025-01-15"};
    const std::pair<std::uint32_t, std::uint32_t> buckets[] = {{5, 10}, {6, 20}, {20, 40}, {21, 80}, {23, 160}};
    for (auto [hour, secs] : buckets) add_bucket(day, hour, secs);
    EXPECT_EQ(day, (UsageDay{"2025-01-15", 310, 250}));
    EXPECT_EQ(json::dump_compact(serialize_usage_day(day)),
              R"({"local_date":"2025-01-15","active_seconds":310,"late_night_seconds":250})");

    UsageDay big{"2025-01-16", 4294967000u, 4294967000u};
    add_bucket(big, 23, 3600);
    EXPECT_EQ(big.active_seconds, 4294967295u);
    EXPECT_EQ(big.late_night_seconds, 4294967295u);
    add_bucket(big, 12, 1);
    EXPECT_EQ(big.active_seconds, 4294967295u);
}

}  // namespace
}  // namespace dw
