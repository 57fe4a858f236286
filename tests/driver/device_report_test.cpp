// The device report against the test peer: tried once whatever its outcome, and only
// with a device part.
#include "desktop/driver/device_report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/support/server_passes.hpp"
#include "tests/server/support/closed_port.hpp"

using namespace dw;
using namespace std::chrono_literals;
using ::testing::StartsWith;
using test::ServerPasses;

TEST_F(ServerPasses, DeviceReportIsTriedOnceWhateverItsOutcome) {
    struct Case {
        const char* name;
        int status;  // 0: the peer's own 204
        std::string body;
        std::string line;  // empty: nothing written
    };
    const Case cases[] = {
        {"204", 0, "", ""},
        {"200 is not success", 200, "{}", "Failed to report device identity: Server error (HTTP 200): {}\n"},
        {"404", 404, "gone",
         "Failed to report device identity: Server error (HTTP 404): Device not found or revoked\n"},
        {"401 does not unlink", 401, "", "Failed to report device identity: Authorization failed\n"},
        {"400", 400, "name too long", "Failed to report device identity: Server error (HTTP 400): name too long\n"},
        {"500 is not retried", 500, "oops", "Failed to report device identity: Server error (HTTP 500): oops\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        peer->clear_requests();
        link();
        if (c.status) script("PATCH", "/v1/devices/me", c.status, c.body);
        auto driver = linked_driver();
        auto& s = driver->state();

        testing::internal::CaptureStderr();
        EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
        desktop.advance(50ms);
        EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_TRUE(s.device_reported);
        EXPECT_EQ(requests("PATCH", "/v1/devices/me"), 1u);
        EXPECT_TRUE(load_all_creds(creds_path()));
        if (!c.status) {
            auto reported = peer->store().device(account.device.device_id);
            ASSERT_TRUE(reported && *reported);
            EXPECT_EQ((*reported)->info.app_version, "0.1.7");
        }
    }
}

TEST_F(ServerPasses, DeviceReportWaitsForADevicePart) {
    link();
    ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session), std::nullopt}));
    auto& s = start();
    report_device_identity(s);
    report_device_identity(s);
    EXPECT_FALSE(s.device_reported);
    EXPECT_EQ(requests("PATCH", "/v1/devices/me"), 0u);

    ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session), device_for(account.device)}));
    report_device_identity(s);
    EXPECT_TRUE(s.device_reported);
    EXPECT_EQ(requests("PATCH", "/v1/devices/me"), 1u);

    // An unreachable server is a failure like any other: written once, not repeated.
    link();
    auto device = device_for(account.device);
    device.base_url = test::unreachable_base_url();
    ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session), device}));
    s.device_reported = false;
    testing::internal::CaptureStderr();
    report_device_identity(s);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), StartsWith("Failed to report device identity: HTTP error: "));
    EXPECT_TRUE(s.device_reported);
}
