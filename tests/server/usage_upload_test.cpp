// The hourly usage upload against the test peer.
#include <gtest/gtest.h>

#include "core/usage.hpp"
#include "desktop/server/upload.hpp"
#include "tests/server/support/upload_fixture.hpp"
#include "testpeer/routes_uploads.hpp"

using namespace dw;
using namespace std::chrono_literals;
using dw::test::at;

namespace {

class UsageUploadTest : public dw::test::UploadTest {
protected:
    // now is 02:30: the 00:00 and 01:00 hours have ended, 02:00 has not.
    void SetUp() override {
        add("2026-12-16T00:00:00Z", "code.exe", 600);
        add("2026-12-16T00:00:00Z", "bash.exe", 120);
        add("2026-12-16T01:00:00Z", "code.exe", 3600);
        add("2026-12-16T02:00:00Z", "code.exe", 30);
        ASSERT_TRUE(upsert_app_name(log, "code.exe", "Visual Studio Code"));
    }

    void add(const char* hour, const char* app, std::uint32_t seconds) {
        ASSERT_TRUE(add_usage_seconds(log, at(hour), app, "Europe/Berlin", seconds));
    }

    Expected<std::uint32_t, SyncError> upload() { return upload_usage_buckets(client, device, log, sleeper.env()); }

    // "hour app" of every unsynced bucket, ended or not.
    std::vector<std::string> unsynced() {
        std::vector<std::string> out;
        auto rows = unsynced_usage(log, at("2030-01-01T00:00:00Z"), 1000);
        EXPECT_TRUE(rows);
        if (rows)
            for (const auto& r : *rows) out.push_back(hour_key_text(r.hour_start_utc) + " " + r.app_id);
        return out;
    }
};

const std::vector<std::string> kAllFour = {"2026-12-16T00:00:00Z bash.exe", "2026-12-16T00:00:00Z code.exe",
                                           "2026-12-16T01:00:00Z code.exe", "2026-12-16T02:00:00Z code.exe"};

}  // namespace

TEST_F(UsageUploadTest, SendsTheEndedHoursAndHoldsTheCurrentOneBack) {
    auto r = upload();
    ASSERT_TRUE(r) << fmt_sync_error(r.error());
    EXPECT_EQ(*r, 3u);
    EXPECT_EQ(unsynced(), std::vector<std::string>{"2026-12-16T02:00:00Z code.exe"});

    auto sent = peer->requests_to("POST", usage_path());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"([{"hour_start_utc":"2026-12-16T00:00:00Z","bundle_id":"bash.exe","local_tz":"Europe/Berlin","active_seconds":120},)"
              R"({"hour_start_utc":"2026-12-16T00:00:00Z","bundle_id":"code.exe","local_tz":"Europe/Berlin","active_seconds":600,"display_name":"Visual Studio Code"},)"
              R"({"hour_start_utc":"2026-12-16T01:00:00Z","bundle_id":"code.exe","local_tz":"Europe/Berlin","active_seconds":3600,"display_name":"Visual Studio Code"}])");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + device.device_token);

    // Once the hour is over, its bucket goes too.
    now = at("2026-12-16T03:00:00Z");
    auto next = upload();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 1u);
    EXPECT_TRUE(unsynced().empty());
    auto again = upload();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(peer->requests_to("POST", usage_path()).size(), 2u);
}

TEST_F(UsageUploadTest, ABucketChangedAfterItsUploadGoesAgainWithItsNewTotal) {
    ASSERT_TRUE(upload());
    add("2026-12-16T00:00:00Z", "code.exe", 60);  // the crediting unmarks it
    ASSERT_TRUE(upload());

    auto stored = testpeer::uploaded_usage(peer->store(), device.device_id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 3u);
    EXPECT_EQ((*stored)[1].bundle_id, "code.exe");
    EXPECT_EQ((*stored)[1].active_seconds, 660u) << "the peer replaces the total";
    EXPECT_EQ((*stored)[1].display_name, "Visual Studio Code");
    EXPECT_EQ((*stored)[0].display_name, std::nullopt);
}

TEST_F(UsageUploadTest, A404MeansUsageUploadIsOffAndMarksNothing) {
    ASSERT_TRUE(testpeer::set_usage_upload_enabled(peer->store(), account.account_id, false));
    auto r = upload();
    ASSERT_TRUE(r) << fmt_sync_error(r.error());
    EXPECT_EQ(*r, 0u);
    EXPECT_EQ(requests_to(usage_path()), 1u);
    EXPECT_TRUE(sleeper.sleeps.empty());
    EXPECT_EQ(unsynced(), kAllFour);

    // Switched back on, the same rows go.
    ASSERT_TRUE(testpeer::set_usage_upload_enabled(peer->store(), account.account_id, true));
    auto later = upload();
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, 3u);
    auto sent = peer->requests_to("POST", usage_path());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, sent[1].body);
}

TEST_F(UsageUploadTest, RepliesAndTheirOutcomes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> replies;
        Expected<std::uint32_t, SyncError> result;
        std::size_t requests;
        std::size_t sleeps;
        bool marked;
    };
    const std::pair<int, std::string> unavailable{503, ""};
    const Case cases[] = {
        {"a smaller accepted still marks every row sent", {{200, R"({"accepted":1})"}}, 1u, 1, 0, true},
        {"accepted as a one-element array", {{200, "[2]"}}, 2u, 1, 0, true},
        {"404 after four 503 still ends with 0", {unavailable, unavailable, unavailable, unavailable, {404, "off"}},
         0u, 5, 4, false},
        {"five 503", {5, unavailable}, unexpected(SyncError{SyncError::RetriesExhausted{}}), 5, 4, false},
        {"401", {{401, ""}}, unexpected(SyncError{SyncError::Unauthorized{}}), 1, 0, false},
        {"403 ends at once", {{403, "no"}}, unexpected(SyncError{SyncError::Server{"no", 403}}), 1, 0, false},
        {"a negative accepted does not decode", {5, {200, R"({"accepted":-1})"}},
         unexpected(SyncError{SyncError::RetriesExhausted{}}), 5, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        peer->clear_requests();
        sleeper.sleeps.clear();
        exec("UPDATE app_usage_hourly SET synced = 0");
        for (const auto& [status, body] : c.replies) script_n(usage_path(), status, body, 1);

        auto r = upload();
        EXPECT_EQ(requests_to(usage_path()), c.requests);
        EXPECT_EQ(sleeper.sleeps.size(), c.sleeps);
        ASSERT_EQ(r.has_value(), c.result.has_value());
        if (r) {
            EXPECT_EQ(*r, *c.result);
        } else {
            EXPECT_EQ(r.error(), c.result.error()) << fmt_sync_error(r.error());
        }
        EXPECT_EQ(unsynced().size(), c.marked ? 1u : 4u);
    }
}

TEST_F(UsageUploadTest, AFailedMarkingKeepsWhatWasMarkedBeforeIt) {
    exec("CREATE TRIGGER refuse_code BEFORE UPDATE ON app_usage_hourly WHEN NEW.app_id = 'code.exe' "
         "BEGIN SELECT RAISE(ABORT, 'no marking for code'); END");

    auto r = upload();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SyncError(SyncError::Database{"Failed to mark usage synced: no marking for code"}));
    // bash.exe came first and stays marked; the rest are sent again later.
    EXPECT_EQ(unsynced(), std::vector<std::string>(kAllFour.begin() + 1, kAllFour.end()));
}

TEST_F(UsageUploadTest, NothingToSendMakesNoRequest) {
    exec("DELETE FROM app_usage_hourly WHERE hour_start_utc < '2026-12-16T02:00:00Z'");
    auto r = upload();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(peer->requests().empty());
}
