// The profile pass against the test peer: its outcomes, its period and the settings it
// leaves alone.
#include "desktop/driver/profile_pass.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app_settings.hpp"
#include "core/files.hpp"
#include "tests/driver/support/server_passes.hpp"

using namespace dw;
using namespace std::chrono_literals;
using ::testing::IsEmpty;
using test::ServerPasses;

TEST_F(ServerPasses, ProfileOutcomes) {
    struct Case {
        const char* name;
        bool stored_copy_current;                             // the stored facts equal the account's
        std::vector<std::pair<int, std::string>> me_replies;  // scripted GET /v1/me replies
        std::optional<int> refresh_status;                    // scripted refresh reply
        bool refresh_times_out;
        std::size_t me_requests;
        std::size_t refresh_requests;
        bool creds_written;
        bool token_renewed;
        bool updated;  // else transient
        bool milestones_checked;
    };
    const Case cases[] = {
        {"identical reply", true, {}, {}, false, 1, 0, false, false, true, true},
        {"changed reply", false, {}, {}, false, 1, 0, true, false, true, true},
        {"expired token renewed", false, {{401, ""}}, {}, false, 2, 1, true, true, true, false},
        {"refresh times out", false, {{401, ""}}, {}, true, 1, 1, false, false, false, false},
        {"refresh answered 503", false, {{401, ""}}, 503, false, 1, 1, false, false, false, false},
        {"profile answered 500", false, {{500, "down"}}, {}, false, 1, 0, false, false, false, false},
    };
    const testpeer::Profile on_server{"owl", true, 7, testpeer::LatestFall{"f7", "2026-12-01T22:00:00Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        peer->clear_requests();
        app->clear();
        std::filesystem::remove(dir.path() / APP_SETTINGS_FILE_NAME);
        link(on_server);
        if (!c.stored_copy_current) {
            auto stale = session_for(account.session);
            stale.handle.reset();
            stale.streak_current_days = 3;
            ASSERT_TRUE(save_session_creds(creds_path(), stale));
        }
        for (const auto& [status, body] : c.me_replies) script("GET", "/v1/me", status, body);
        if (c.refresh_status) script("POST", "/v1/auth/refresh", *c.refresh_status, "{}");
        if (c.refresh_times_out) script("POST", "/v1/auth/refresh", 0, "", 1, 1500ms);
        auto& s = start();
        if (c.refresh_times_out) s.api.emplace(ClientConfig{500ms, 500ms});
        const std::uint32_t streak_before = s.streak;
        const std::string bytes_before = creds_bytes();
        const Instant t = now();

        testing::internal::CaptureStderr();
        EXPECT_EQ(profile_refresh_pass(s, t), PassOutcome::Continue);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());

        EXPECT_EQ(requests("GET", "/v1/me"), c.me_requests);
        EXPECT_EQ(requests("POST", "/v1/auth/refresh"), c.refresh_requests);
        EXPECT_EQ(creds_bytes() != bytes_before, c.creds_written);
        auto session = load_session_creds(creds_path());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->session_jwt != account.session.session_jwt, c.token_renewed);
        if (c.token_renewed) {
            auto owner = peer->store().account_for_session(session->session_jwt);
            ASSERT_TRUE(owner && *owner);
            EXPECT_EQ(**owner, account.account_id);
            EXPECT_EQ(session->refresh_token, account.session.refresh_token);
        }
        EXPECT_EQ(s.streak, c.updated ? 7u : streak_before);
        if (c.updated) {
            EXPECT_EQ(session->last_fall_id, "f7");
        }

        const auto notified = app->calls_of("notify");
        EXPECT_EQ(!notified.empty(), c.milestones_checked);
        if (c.milestones_checked) {
            EXPECT_EQ(notified.front().first, "7 nights kept");
        }
        EXPECT_EQ(load_app_settings(dir.path() / APP_SETTINGS_FILE_NAME).notifications.last_milestone_notified,
                  c.milestones_checked ? 7 : 0);

        // Updated or transient alike: the 900 s period restarts and the settings step runs.
        EXPECT_EQ(s.last_profile_refresh_at, t);
        EXPECT_EQ(requests("GET", "/v1/me/account-settings"), 1u);
        driver_.reset();
    }
}

TEST_F(ServerPasses, AProfilePassWithNothingToRecordLeavesSettingsAlone) {
    const auto path = dir.path() / APP_SETTINGS_FILE_NAME;
    const std::string texts[] = {
        R"({"autostart_default_applied":true,"notifications":{"quiet":true,"account":false}})",
        "\x89 not the settings",
        "{}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        peer->clear_requests();
        ASSERT_TRUE(write_file_atomic(path, text));
        link(testpeer::Profile{"owl", true, 0, std::nullopt});
        auto& s = start();
        testing::internal::CaptureStderr();
        EXPECT_EQ(profile_refresh_pass(s, now()), PassOutcome::Continue);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), IsEmpty());
        EXPECT_EQ(requests("GET", "/v1/me"), 1u);
        EXPECT_EQ(read_file(path).value_or(std::string()), text);
        driver_.reset();
    }
}

TEST_F(ServerPasses, ProfileEveryFifteenMinutesAndOnlyWithASession) {
    link();
    ASSERT_TRUE(save_all_creds(creds_path(), {std::nullopt, device_for(account.device)}));
    auto& s = start();
    const Instant t0 = now();

    // Without a session: nothing asked, nothing moved, tried again on the next pass.
    profile_refresh_pass(s, t0);
    profile_refresh_pass(s, t0 + 50ms);
    EXPECT_FALSE(s.last_profile_refresh_at);
    EXPECT_TRUE(peer->requests().empty());

    link();
    profile_refresh_pass(s, t0 + 100ms);
    EXPECT_EQ(s.last_profile_refresh_at, t0 + 100ms);
    profile_refresh_pass(s, t0 + 100ms + 899s + 999ms);
    EXPECT_EQ(requests("GET", "/v1/me"), 1u);
    profile_refresh_pass(s, t0 + 100ms + 900s);
    EXPECT_EQ(requests("GET", "/v1/me"), 2u);
    EXPECT_EQ(requests("GET", "/v1/me/account-settings"), 2u);
}
