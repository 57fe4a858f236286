// Crediting the application in front to its hourly bucket.
#include "desktop/driver/usage_credit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/usage.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/driver/usage_backlog.hpp"
#include "tests/driver/support/driver_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::at;

namespace {

struct Bucket {
    std::string hour;
    std::string app_id;
    std::uint32_t seconds = 0;
    bool synced = false;
    bool operator==(const Bucket&) const = default;
};

void PrintTo(const Bucket& b, std::ostream* os) {
    *os << b.hour << " " << b.app_id << " " << b.seconds << (b.synced ? " synced" : "");
}

class UsageCredit : public test::DriverFixture {
protected:
    std::vector<Bucket> buckets(DriverState& s) {
        std::vector<Bucket> out;
        auto rows = usage_in_range(*s.events, at("2000-01-01T00:00:00Z"), at("2100-01-01T00:00:00Z"));
        EXPECT_TRUE(rows);
        if (!rows) return out;
        for (const auto& r : *rows) {
            EXPECT_EQ(r.local_tz, "Europe/Berlin");
            out.push_back({hour_key_text(r.hour_start_utc), r.app_id, r.active_seconds, r.synced});
        }
        return out;
    }

    static void exec(DriverState& s, const std::string& sql) {
        auto done = s.events->connection().execute_batch(sql);
        ASSERT_TRUE(done) << done.error().to_string();
    }

    static IdleSource idle_reading(std::optional<double> seconds) {
        return IdleSource([seconds] { return seconds; });
    }
};

}  // namespace

TEST_F(UsageCredit, WhenAndWhatIsCredited) {
    const Instant t = at("2026-12-14T19:10:00Z");
    struct Case {
        const char* what;
        Instant last;
        Instant now;
        std::optional<std::string> app = "code.exe";
        std::optional<double> idle = 5.0;
        bool locked = false;
        bool suspended = false;
        bool tracking = true;
        std::vector<Bucket> want;
        Instant want_point;
    };
    const Case cases[] = {
        {"under 30 s", t, t + 29999ms, "code.exe", 5.0, false, false, true, {}, t},
        {"30 s of an active user", t, t + 30s, "code.exe", 5.0, false, false, true,
         {{"2026-12-14T19:00:00Z", "code.exe", 30}}, t + 30s},
        {"idle equal to the threshold", t, t + 30s, "code.exe", 180.0, false, false, true, {}, t + 30s},
        {"idle just below the threshold", t, t + 30s, "code.exe", 179.9, false, false, true,
         {{"2026-12-14T19:00:00Z", "code.exe", 30}}, t + 30s},
        {"no idle reading", t, t + 30s, "code.exe", std::nullopt, false, false, true,
         {{"2026-12-14T19:00:00Z", "code.exe", 30}}, t + 30s},
        {"an always-active meeting application while idle", t, t + 30s, "zoom.exe", 3600.0, false, false, true,
         {{"2026-12-14T19:00:00Z", "zoom.exe", 30}}, t + 30s},
        {"the same ignoring letter case", t, t + 30s, "Teams.EXE", 3600.0, false, false, true,
         {{"2026-12-14T19:00:00Z", "Teams.EXE", 30}}, t + 30s},
        {"screen locked", t, t + 30s, "code.exe", 5.0, true, false, true, {}, t + 30s},
        {"system suspended", t, t + 30s, "code.exe", 5.0, false, true, true, {}, t + 30s},
        {"nothing in front", t, t + 30s, std::nullopt, 5.0, false, false, true, {}, t + 30s},
        {"a night asleep adds one minute", t, t + 8h, "code.exe", 5.0, false, false, true,
         {{"2026-12-15T03:00:00Z", "code.exe", 60}}, t + 8h},
        {"a gap of 45 s is credited whole", t, t + 45s, "code.exe", 5.0, false, false, true,
         {{"2026-12-14T19:00:00Z", "code.exe", 45}}, t + 45s},
        {"split at the top of the hour", at("2026-12-15T09:59:45Z"), at("2026-12-15T10:00:15Z"), "code.exe", 5.0,
         false, false, true,
         {{"2026-12-15T09:00:00Z", "code.exe", 15}, {"2026-12-15T10:00:00Z", "code.exe", 15}},
         at("2026-12-15T10:00:15Z")},
        {"fractions are dropped", at("2026-12-15T09:59:44.6Z"), at("2026-12-15T10:00:15.3Z"), "code.exe", 5.0, false,
         false, true, {{"2026-12-15T09:00:00Z", "code.exe", 14}, {"2026-12-15T10:00:00Z", "code.exe", 15}},
         at("2026-12-15T10:00:15.3Z")},
        {"the wall clock set back: the count starts again", t, t - 1h, "code.exe", 5.0, false, false, true, {},
         t - 1h},
        {"tracking off", t, t + 10min, "code.exe", 5.0, false, false, false, {}, t},
    };

    auto driver = started_driver();
    auto& s = driver->state();
    for (const auto& c : cases) {
        exec(s, "DELETE FROM app_usage_hourly");
        s.last_usage_credit_at = c.last;
        s.current_foreground = c.app;
        s.idle_source = idle_reading(c.idle);
        s.screen_locked = c.locked;
        s.system_suspended = c.suspended;
        s.config.usage_tracking_enabled = c.tracking;

        credit_usage(s, c.now);
        EXPECT_EQ(buckets(s), c.want) << c.what;
        EXPECT_EQ(s.last_usage_credit_at, c.want_point) << c.what;
    }
}

TEST_F(UsageCredit, EveryThirtySecondsOfThePass) {
    auto driver = started_driver();
    auto& s = driver->state();
    s.current_foreground = "code.exe";
    s.config.idle_threshold_secs = 60;
    s.idle_source = idle_reading(10.0);

    desktop.advance(29950ms);
    driver->run_pass();
    EXPECT_TRUE(buckets(s).empty());
    desktop.advance(50ms);
    driver->run_pass();
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-14T19:00:00Z", "code.exe", 30}}));
    desktop.advance(30s);
    driver->run_pass();
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-14T19:00:00Z", "code.exe", 60}}));
}

TEST_F(UsageCredit, ACreditCapsTheBucketAndUnmarksIt) {
    auto driver = started_driver();
    auto& s = driver->state();
    const Instant hour = at("2026-12-14T19:00:00Z");
    ASSERT_TRUE(add_usage_seconds(*s.events, hour, "code.exe", "Europe/Berlin", 3590));
    ASSERT_TRUE(mark_usage_synced(*s.events, hour, "code.exe"));
    s.current_foreground = "code.exe";
    s.last_usage_credit_at = at("2026-12-14T19:30:00Z");

    credit_usage(s, at("2026-12-14T19:30:30Z"));
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-14T19:00:00Z", "code.exe", 3600, false}}));
}

namespace {

// The store refuses every write, as a full disk does, until the fixture lets go.
void refuse_writes(DriverState& s, const std::string& hour_condition = "1") {
    auto done = s.events->connection().execute_batch(
        "DROP TRIGGER IF EXISTS refuse_insert; DROP TRIGGER IF EXISTS refuse_update;"
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON app_usage_hourly WHEN " + hour_condition +
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON app_usage_hourly WHEN " + hour_condition +
        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    ASSERT_TRUE(done) << done.error().to_string();
}

std::size_t lines_of(const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(UsageCredit, UnderAFullDiskCreditsWaitMergedAndAreWrittenOnceThereIsRoom) {
    auto driver = started_driver();
    auto& s = driver->state();
    s.current_foreground = "code.exe";
    refuse_writes(s);
    s.last_usage_credit_at = at("2026-12-15T09:59:00Z");

    // Two minutes of passes, one a second: every 30 s is credited, across an hour.
    testing::internal::CaptureStderr();
    for (Instant t = at("2026-12-15T09:59:01Z"); t <= at("2026-12-15T10:01:00Z"); t += 1s) credit_usage(s, t);
    std::string err = testing::internal::GetCapturedStderr();
    // Once when first refused (09:59:30), then once per retry period (09:59:40 to 10:01:00).
    EXPECT_EQ(lines_of(err, "usage: failed to record bucket: database or disk is full\n"), 10u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 10) << err;
    EXPECT_TRUE(buckets(s).empty());
    ASSERT_EQ(s.usage_backlog.credits.size(), 2u);
    EXPECT_EQ(s.usage_backlog.credits[0].hour, at("2026-12-15T09:00:00Z"));
    EXPECT_EQ(s.usage_backlog.credits[0].seconds, 60u);
    EXPECT_EQ(s.usage_backlog.credits[1].hour, at("2026-12-15T10:00:00Z"));
    EXPECT_EQ(s.usage_backlog.credits[1].seconds, 60u);
    EXPECT_EQ(s.last_usage_credit_at, at("2026-12-15T10:01:00Z"));

    // Room again: the next retry writes them in order, then credits go straight in.
    exec(s, "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update");
    testing::internal::CaptureStderr();
    credit_usage(s, at("2026-12-15T10:01:05Z"));
    EXPECT_TRUE(buckets(s).empty()) << "before the retry is due";
    credit_usage(s, at("2026-12-15T10:01:10Z"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "usage: wrote 2 kept buckets, 0 still waiting\n");
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-15T09:00:00Z", "code.exe", 60},
                                                {"2026-12-15T10:00:00Z", "code.exe", 60}}));
    credit_usage(s, at("2026-12-15T10:01:30Z"));
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-15T09:00:00Z", "code.exe", 60},
                                                {"2026-12-15T10:00:00Z", "code.exe", 90}}));
    EXPECT_TRUE(s.usage_backlog.credits.empty());
}

TEST_F(UsageCredit, ARefusedBucketHoldsTheNewerOnesBehindIt) {
    auto driver = started_driver();
    auto& s = driver->state();
    s.current_foreground = "code.exe";
    // Only the first hour is refused; the second waits behind it all the same.
    refuse_writes(s, "NEW.hour_start_utc = '2026-12-15T09:00:00Z'");
    s.last_usage_credit_at = at("2026-12-15T09:59:45Z");
    testing::internal::CaptureStderr();
    credit_usage(s, at("2026-12-15T10:00:15Z"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "usage: failed to record bucket: database or disk is full\n");
    EXPECT_TRUE(buckets(s).empty());
    EXPECT_EQ(s.usage_backlog.credits.size(), 2u);

    exec(s, "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update");
    testing::internal::CaptureStderr();
    credit_usage(s, at("2026-12-15T10:00:25Z"));
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(buckets(s), (std::vector<Bucket>{{"2026-12-15T09:00:00Z", "code.exe", 15},
                                                {"2026-12-15T10:00:00Z", "code.exe", 15}}));
}

TEST_F(UsageCredit, TheWaitingBucketsAreBounded) {
    auto driver = started_driver();
    auto& s = driver->state();
    s.current_foreground = "code.exe";
    refuse_writes(s);
    // One credit in each of more hours than are kept.
    Instant t = at("2026-12-15T09:00:30Z");
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i <= kUsageBacklogLimit; ++i, t += 1h) {
        s.last_usage_credit_at = t - 30s;
        s.usage_backlog.next_retry_at = t + 5s;  // no retry meanwhile
        credit_usage(s, t);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines_of(err, "usage: dropped 30 kept seconds of code.exe, too many buckets are waiting\n"), 1u);
    ASSERT_EQ(s.usage_backlog.credits.size(), kUsageBacklogLimit);
    EXPECT_EQ(s.usage_backlog.credits.front().hour, at("2026-12-15T10:00:00Z"));
}
