// The event upload pass against the test peer: when it runs, its back-off after failed
// passes, the lines it writes, and the profile pass it brings forward after a violation.
#include "desktop/driver/upload_pass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/diagnostic_text.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/driver/support/linked_driver_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class EventUploadPass : public test::LinkedDriverTest {
protected:
    void append(DriverState& s, int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(append_event(*s.events, "grace_started", s.clock.now_utc(), "Europe/Berlin",
                                     json::Sorted{{"i", i}}));
    }
    std::size_t unsynced(DriverState& s) {
        auto rows = unsynced_events(*s.events, 1000);
        EXPECT_TRUE(rows);
        return rows ? rows->size() : 0;
    }
    // Moves the virtual clock to `t` and runs the pass there.
    PassOutcome pass_at(DriverState& s, Instant t) {
        desktop.set_wall(t);
        return event_upload_pass(s, s.clock.now_utc());
    }
};

}  // namespace

TEST(EventUploadBackoff, DelayByConsecutiveFailures) {
    const std::pair<std::uint32_t, std::chrono::seconds> table[] = {
        {1, 60s}, {2, 60s}, {3, 300s}, {4, 600s}, {5, 900s}, {6, 900s}, {40, 900s}, {UINT32_MAX, 900s},
    };
    for (const auto& [failures, delay] : table) EXPECT_EQ(event_upload_backoff(failures), delay) << failures;
}

TEST_F(EventUploadPass, FailedPassesBackOffAndOneSuccessResets) {
    link();
    auto driver = linked_driver();
    auto& s = driver->state();
    append(s, 3);
    script("POST", events_path(), 400, R"({"error":"bad batch"})", 0);

    // After failure n the next attempt waits the table's delay: a pass 1 ms early sends
    // nothing, the pass at the due instant sends once.
    const std::chrono::seconds gaps[] = {60s, 60s, 60s, 300s, 600s, 900s, 900s};
    for (std::uint32_t failures = 0; failures < 7; ++failures) {
        SCOPED_TRACE(failures);
        const Instant due = s.next_event_upload_at;
        EXPECT_EQ(due - s.clock.now_utc(), gaps[failures]);
        pass_at(s, due - 1ms);
        EXPECT_EQ(requests("POST", events_path()), failures);

        testing::internal::CaptureStderr();
        EXPECT_EQ(pass_at(s, due), PassOutcome::Continue);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  fmt::format("event sync failed ({} consecutive): Server error (HTTP 400): "
                              "{{\"error\":\"bad batch\"}}\n",
                              failures + 1));
        EXPECT_EQ(requests("POST", events_path()), failures + 1);
        EXPECT_EQ(s.event_upload_failures, failures + 1);
    }
    EXPECT_EQ(unsynced(s), 3u);

    peer->clear_faults();
    const Instant due = s.next_event_upload_at;
    testing::internal::CaptureStderr();
    pass_at(s, due);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());
    EXPECT_EQ(s.event_upload_failures, 0u);
    EXPECT_EQ(s.next_event_upload_at, due + 60s);
    EXPECT_EQ(unsynced(s), 0u);
    auto stored = testpeer::uploaded_events(peer->store(), account.device.device_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);

    // Nothing left to send still counts as a success: the pass stays on its minute.
    pass_at(s, due + 60s);
    EXPECT_EQ(s.next_event_upload_at, due + 120s);
    EXPECT_EQ(requests("POST", events_path()), 8u);
}

TEST_F(EventUploadPass, RetriesInsideOnePassSleepOnTheVirtualClock) {
    link();
    auto driver = linked_driver();
    auto& s = driver->state();
    append(s, 1);
    script("POST", events_path(), 503, "busy", 0);
    const Instant due = s.next_event_upload_at;
    desktop.set_wall(due);

    testing::internal::CaptureStderr();
    event_upload_pass(s, due);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "event sync failed (1 consecutive): Sync failed after retries\n");
    EXPECT_EQ(requests("POST", events_path()), 5u);
    // 100 + 200 + 400 + 800 ms and their jitter went by on the virtual clock.
    EXPECT_GE(s.clock.now_utc() - due, 1500ms);
    EXPECT_LT(s.clock.now_utc() - due, 3000ms);
    // The back-off counts from the pass instant.
    EXPECT_EQ(s.next_event_upload_at, due + 60s);
}

TEST_F(EventUploadPass, AHostileErrorBodyIsWrittenAsOneShortEscapedLine) {
    link();
    auto driver = linked_driver();
    auto& s = driver->state();
    append(s, 1);
    std::string body;
    while (body.size() < 2 * 1024 * 1024) body += "line\n\x1b]0;owned\x07\x1b[2J";
    script("POST", events_path(), 400, body, 0);
    desktop.set_wall(s.next_event_upload_at);

    testing::internal::CaptureStderr();
    event_upload_pass(s, s.clock.now_utc());
    const std::string line = testing::internal::GetCapturedStderr();
    const std::string text = "Server error (HTTP 400): " + body;
    EXPECT_EQ(line, "event sync failed (1 consecutive): " + one_line(text) + "\n");
    EXPECT_THAT(line, HasSubstr("Server error (HTTP 400): line\\n\\x1b]0;owned\\x07\\x1b[2J"));
    EXPECT_THAT(line, HasSubstr(fmt::format(" [cut, {} bytes]", text.size())));
    EXPECT_LT(line.size(), 400u);
}

TEST_F(EventUploadPass, WithoutADevicePartNothingIsSentAndItTriesEveryMinute) {
    struct Case {
        const char* name;
        bool session_only;  // else no credentials.json at all
    };
    for (const Case c : {Case{"session only", true}, Case{"no file", false}}) {
        SCOPED_TRACE(c.name);
        link();
        if (c.session_only) {
            ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session), std::nullopt}));
        } else {
            ASSERT_TRUE(delete_credentials(creds_path()));
        }
        auto driver = linked_driver();
        auto& s = driver->state();
        append(s, 1);
        const std::size_t waiting = unsynced(s);
        s.event_upload_failures = 2;
        const Instant due = s.next_event_upload_at;

        testing::internal::CaptureStderr();
        pass_at(s, due);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());
        EXPECT_EQ(s.next_event_upload_at, due + 60s);
        EXPECT_EQ(s.event_upload_failures, 2u);
        EXPECT_TRUE(peer->requests().empty());
        EXPECT_EQ(unsynced(s), waiting);
    }
}

TEST_F(EventUploadPass, ARecentViolationBringsTheProfilePassForward) {
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> violation_before;  // before the upload
        bool upload_fails;
        bool brought_forward;
        std::chrono::seconds profile_before = 60s;  // the last profile pass, before the upload
    };
    const Case cases[] = {
        {"30 s before", 30s, false, true},
        {"119.9 s before", 119900ms, false, true},
        {"120 s before", 120s, false, false},
        {"no violation", std::nullopt, false, false},
        {"upload failed", 30s, true, false},
        {"the clock set back behind it", -2h, false, false},
        // Already due, or due within the 90 s: bringing it "forward" would put it off.
        {"the profile pass due now", 30s, false, false, 900s},
        {"the profile pass due in 30 s", 30s, false, false, 870s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        link();
        auto driver = linked_driver();
        auto& s = driver->state();
        const Instant due = s.next_event_upload_at;
        const Instant earlier = due - c.profile_before;
        s.last_profile_refresh_at = earlier;
        if (c.violation_before) s.last_violation_at = due - *c.violation_before;
        if (c.upload_fails) {
            append(s, 1);
            script("POST", events_path(), 400, "no", 0);
        }
        testing::internal::CaptureStderr();
        pass_at(s, due);
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.last_profile_refresh_at, c.brought_forward ? due - 810s : earlier);
    }
}

TEST_F(EventUploadPass, AfterAViolationTheProfileIsFetchedNinetySecondsLater) {
    link({std::nullopt, false, 4, std::nullopt});
    auto driver = linked_driver();
    auto& s = driver->state();
    const Instant due = s.next_event_upload_at;
    s.last_profile_refresh_at = due - 60s;  // its 900 s mark would be 840 s away
    s.last_violation_at = due - 30s;
    ASSERT_TRUE(peer->set_profile(account.account_id, {std::nullopt, false, 0, testpeer::LatestFall{"f1", "x"}}));

    pass_at(s, due);
    desktop.set_wall(due + 89s + 999ms);
    EXPECT_EQ(profile_refresh_pass(s, s.clock.now_utc()), PassOutcome::Continue);
    EXPECT_EQ(requests("GET", "/v1/me"), 0u);
    desktop.set_wall(due + 90s);
    EXPECT_EQ(profile_refresh_pass(s, s.clock.now_utc()), PassOutcome::Continue);
    EXPECT_EQ(requests("GET", "/v1/me"), 1u);
    EXPECT_EQ(s.streak, 0u);  // the fall reset the streak on the server
    auto session = load_session_creds(creds_path());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->last_fall_id, "f1");
}
