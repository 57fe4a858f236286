// The driver's usage upload against the test peer: its gates and the lines it writes.
#include "desktop/driver/usage_upload.hpp"

#include <gtest/gtest.h>

#include "core/usage.hpp"
#include "desktop/driver/driver_state.hpp"
#include "tests/driver/support/peer_driver_fixture.hpp"
#include "testpeer/routes_uploads.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::at;

namespace {

class UsageUpload : public test::PeerDriverFixture {
protected:
    std::vector<std::chrono::milliseconds> sleeps;

    // A linked driver at 20:00 in Berlin (19:00 UTC) with two ended hours and the current
    // one in its usage table; the back-off records its sleeps.
    std::unique_ptr<Driver> linked_driver(bool with_session = true) {
        store_creds(with_session);
        auto driver = started_driver();
        driver->state().usage_backoff = BackoffEnv{[this](std::chrono::milliseconds d) { sleeps.push_back(d); },
                                                   [] { return at("2026-12-14T19:00:00Z"); }};
        refill(driver->state());
        return driver;
    }

    static void refill(DriverState& s) {
        ASSERT_TRUE(s.events->connection().execute_batch("DELETE FROM app_usage_hourly"));
        ASSERT_TRUE(add_usage_seconds(*s.events, at("2026-12-14T17:00:00Z"), "code.exe", "Europe/Berlin", 600));
        ASSERT_TRUE(add_usage_seconds(*s.events, at("2026-12-14T18:00:00Z"), "code.exe", "Europe/Berlin", 1200));
        ASSERT_TRUE(add_usage_seconds(*s.events, at("2026-12-14T19:00:00Z"), "code.exe", "Europe/Berlin", 30));
    }

    static std::size_t unsynced(DriverState& s) {
        auto rows = unsynced_usage(*s.events, at("2100-01-01T00:00:00Z"), 1000);
        EXPECT_TRUE(rows);
        return rows ? rows->size() : 0;
    }

    std::string usage_path() const { return device_path("/usage"); }
    std::size_t usage_requests() const { return peer->requests_to("POST", usage_path()).size(); }

    std::string upload_and_capture(DriverState& s) {
        testing::internal::CaptureStderr();
        upload_usage_buckets(s, device);
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(UsageUpload, SendsTheEndedHoursAndWritesTheAcknowledgement) {
    auto driver = linked_driver();
    auto& s = driver->state();

    EXPECT_EQ(upload_and_capture(s), "usage sync: 2 buckets acknowledged\n");
    EXPECT_EQ(usage_requests(), 1u);
    EXPECT_EQ(unsynced(s), 1u);  // the current hour waits until it is over
    auto stored = testpeer::uploaded_usage(peer->store(), device.device_id);
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0].hour_start_utc, "2026-12-14T17:00:00Z");
    EXPECT_EQ((*stored)[1].active_seconds, 1200u);

    // Nothing left of the ended hours: no request, no line.
    EXPECT_EQ(upload_and_capture(s), "");
    EXPECT_EQ(usage_requests(), 1u);
}

TEST_F(UsageUpload, NeedsASessionAndTrackingOn) {
    {
        auto driver = linked_driver(/*with_session=*/false);
        EXPECT_EQ(upload_and_capture(driver->state()), "");
        EXPECT_EQ(unsynced(driver->state()), 3u);
    }
    auto driver = linked_driver();
    driver->state().config.usage_tracking_enabled = false;
    EXPECT_EQ(upload_and_capture(driver->state()), "");
    EXPECT_EQ(unsynced(driver->state()), 3u);
    EXPECT_EQ(usage_requests(), 0u);
}

TEST_F(UsageUpload, FailuresAndTheirLines) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::uint32_t count;
        const char* line;  // the driver's own line
        std::size_t unsynced_after;
        std::size_t sleeps;
    };
    const Case cases[] = {
        {"server errors until the attempts run out", 500, "oops", 5,
         "usage sync failed (will retry next tick): Sync failed after retries\n", 3, 4},
        {"rate limited once, then accepted", 429, "", 1, "usage sync: 2 buckets acknowledged\n", 1, 1},
        {"a refusal is not retried", 400, "bad batch", 1,
         "usage sync failed (will retry next tick): Server error (HTTP 400): bad batch\n", 3, 0},
        {"unauthorized: silent, and the device stays linked", 401, "", 1, "", 3, 0},
        {"accepted 0: all marked, no acknowledgement line", 200, R"({"accepted":0})", 1, "", 1, 0},
    };
    auto driver = linked_driver();
    auto& s = driver->state();
    for (const auto& c : cases) {
        refill(s);
        sleeps.clear();
        peer->clear_faults();
        testpeer::Fault fault;
        fault.method = "POST";
        fault.path = usage_path();
        fault.status = c.status;
        fault.body = c.body;
        fault.count = c.count;
        peer->script_fault(fault);

        EXPECT_EQ(upload_and_capture(s), c.line) << c.what;
        EXPECT_EQ(unsynced(s), c.unsynced_after) << c.what;
        EXPECT_EQ(sleeps.size(), c.sleeps) << c.what;
    }
    auto creds = load_all_creds(dir.path() / CREDENTIALS_FILE);
    ASSERT_TRUE(creds);
    EXPECT_TRUE(creds->device.has_value());
}

TEST_F(UsageUpload, UploadOffForTheAccountMarksNothingAndWritesNoDriverLine) {
    auto driver = linked_driver();
    auto& s = driver->state();
    ASSERT_TRUE(testpeer::set_usage_upload_enabled(peer->store(), account.account_id, false));

    const std::string lines = upload_and_capture(s);
    EXPECT_EQ(lines.find("usage sync failed"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("acknowledged"), std::string::npos) << lines;
    EXPECT_EQ(unsynced(s), 3u);
    EXPECT_EQ(usage_requests(), 1u);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(UsageUpload, AFailedMarkingIsReported) {
    auto driver = linked_driver();
    auto& s = driver->state();
    ASSERT_TRUE(s.events->connection().execute_batch(
        "CREATE TRIGGER refuse BEFORE UPDATE ON app_usage_hourly BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));

    EXPECT_EQ(upload_and_capture(s),
              "usage sync failed (will retry next tick): Database error: Failed to mark usage synced: disk full\n");
    EXPECT_EQ(unsynced(s), 3u);
}
