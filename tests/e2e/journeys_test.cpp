// A user's nights with the whole agent: pairing, kept nights and falls reaching the
// account, settings from the account, the session's renewal, the device's removal, sleep
// inside the window, a restart inside it and a wall clock set wrong for a while.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/config.hpp"
#include "core/files.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/http_client.hpp"
#include "tests/e2e/support/e2e_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class Journey : public test::EndToEnd {
protected:
    std::vector<std::string> peer_types() {
        std::vector<std::string> out;
        for (const auto& e : peer_events()) out.push_back(e.type);
        return out;
    }
    Config stored_config() {
        auto text = read_file(dir.path() / "config.json");
        EXPECT_TRUE(text);
        auto config = text ? parse_config(*text) : Expected<Config, json::JsonError>(unexpected(json::JsonError{}));
        EXPECT_TRUE(config);
        return config ? *config : Config{};
    }
    std::string payload_of(const std::string& type) {
        for (const auto& e : local_events())
            if (e.type == type) return e.payload;
        return "";
    }
};

using Strings = std::vector<std::string>;

TEST_F(Journey, KeptNightThenAFallReachTheAccount) {
    ASSERT_TRUE(pair());

    // Night one: nothing watched comes to the front.
    front(test::kBrowserPath, "Firefox");
    run_until(berlin("2026-12-15 06:05"), 30s);
    EXPECT_EQ(local_types(), (Strings{"window_started", "window_completed"}));
    EXPECT_NE(payload_of("window_completed").find("\"clean\":true"), std::string::npos) << payload_of("window_completed");
    expect_all_events_on_peer();

    // Night two: the editor comes up at 23:10 and stays past the grace period.
    run_until(berlin("2026-12-15 23:10"), 60s);
    front(test::kEditorPath, "Visual Studio Code");
    run_for(6min, 1s);
    run_until(berlin("2026-12-16 06:05"), 30s);
    EXPECT_EQ(local_types(), (Strings{"window_started", "window_completed", "window_started", "grace_started",
                                      "violation", "window_completed"}));
    EXPECT_NE(payload_of("violation").find("\"app_id\":\"code.exe\""), std::string::npos) << payload_of("violation");
    expect_all_events_on_peer();

    // The editor's active hours reached the account too.
    std::uint32_t editor_seconds = 0;
    for (const auto& u : peer_usage())
        if (u.bundle_id == "code.exe") editor_seconds += u.active_seconds;
    EXPECT_GE(editor_seconds, 6u * 3600u);
}

TEST_F(Journey, SettingsChangedOnTheAccountAreAdopted) {
    ASSERT_TRUE(pair());
    run_for(2min, 10s);

    // Another computer of the account changes the grace period to two minutes.
    auto other = peer->store().issue_session(account_id);
    ASSERT_TRUE(other);
    HttpClient client = api_client();
    auto state = fetch_account_settings(client, peer->base_url(), other->session_jwt, "Europe/Berlin");
    ASSERT_TRUE(state) << fmt_sync_error(state.error());
    AccountSettingsPayload changed;
    changed.grace_seconds = 120;
    auto pushed = push_account_settings(client, peer->base_url(), other->session_jwt, state->version, changed,
                                        std::nullopt);
    ASSERT_TRUE(pushed && pushed->get_if<PushOutcome::Accepted>());

    // The next profile pass (every 15 minutes) brings it over, before the window opens.
    run_for(16min, 10s);
    EXPECT_EQ(stored_config().grace_seconds, 120u);
}

TEST_F(Journey, AnExpiredSessionIsRenewed) {
    ASSERT_TRUE(pair());
    run_for(1min, 10s);
    const auto before = credentials();
    ASSERT_TRUE(before && before->session);
    ASSERT_TRUE(peer->expire_session_token(before->session->session_jwt));

    run_for(16min, 10s);
    const auto after = credentials();
    ASSERT_TRUE(after && after->session && after->device);
    EXPECT_NE(after->session->session_jwt, before->session->session_jwt);
    EXPECT_FALSE(peer->requests_to("POST", "/v1/auth/refresh").empty());
    EXPECT_TRUE(process->driver.running());
}

TEST_F(Journey, ARevokedDeviceUnlinksItselfAndCanPairAgain) {
    ASSERT_TRUE(pair());
    run_for(2min, 10s);
    ASSERT_TRUE(peer->revoke_device(device_id));

    // The next upload with something to send (the window's start) is refused.
    testing::internal::CaptureStderr();
    while (process->driver.running() && now() < berlin("2026-12-14 21:05")) step(10s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(process->driver.running());
    EXPECT_NE(err.find("device unlinked, clearing credentials"), std::string::npos) << err;
    EXPECT_FALSE(credentials());
    EXPECT_FALSE(process->has_handle());
    EXPECT_TRUE(process->start_slot_filled());
    bool told = false;
    for (const auto& e : process->app->calls_of("emit")) told |= e.first == "unlinked";
    EXPECT_TRUE(told);

    // A new pairing starts a new driver in the same process.
    ASSERT_TRUE(pair());
    EXPECT_EQ(process->driver.starts(), 2);
    step();
    EXPECT_TRUE(process->driver.running());
}

TEST_F(Journey, AsleepThroughPartOfTheWindow) {
    ASSERT_TRUE(pair());
    run_until(berlin("2026-12-14 23:00"), 30s);
    desktop.sleep(2h);
    ASSERT_TRUE(desktop.flush());
    run_for(1s, 50ms);  // the passes right after the wake-up come at their real pace
    run_until(berlin("2026-12-15 06:05"), 30s);

    const auto types = local_types();
    EXPECT_EQ(types, (Strings{"window_started", "monitoring_gap", "window_completed"}));
    const std::string gap = payload_of("monitoring_gap");
    EXPECT_NE(gap.find("\"kind\":\"slept\""), std::string::npos) << gap;
    EXPECT_NE(payload_of("window_completed").find("\"unverified\":false"), std::string::npos);
    expect_all_events_on_peer();
}

TEST_F(Journey, RestartedInsideTheWindowTheCountdownGoesOn) {
    ASSERT_TRUE(pair());
    run_until(berlin("2026-12-14 23:10"), 30s);
    front(test::kEditorPath, "Visual Studio Code");
    run_for(100s, 1s);
    ASSERT_EQ(local_types(), (Strings{"window_started", "grace_started"}));

    // The process ends between two passes and comes back 20 seconds later.
    end_process();
    desktop.advance(20s);
    start_process();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(process->start_driver_if_linked());
    run_for(150s, 1s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Resuming a downtime window a previous run left open"), std::string::npos) << err;
    EXPECT_NE(err.find("Resuming grace countdown persisted before the last exit"), std::string::npos) << err;
    auto types = local_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "violation"), 0);  // 250 s in front: not yet out

    run_for(60s, 1s);
    types = local_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "window_started"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "violation"), 1);
    run_for(3min, 10s);
    expect_all_events_on_peer();
}

TEST_F(Journey, AWallClockSetAWeekAheadAndBackKeepsTheComputerLinked) {
    ASSERT_TRUE(pair());
    run_until(berlin("2026-12-14 21:00"), 30s);
    desktop.jump_wall(std::chrono::days{7});
    run_for(2min, 10s);
    desktop.jump_wall(-std::chrono::days{7});
    run_for(2min, 10s);

    EXPECT_TRUE(process->driver.running());
    const auto creds = credentials();
    ASSERT_TRUE(creds);
    EXPECT_TRUE(creds->device && creds->session);
    // Tonight and the night a week ahead (its window closed when the clock came back);
    // tonight does not start again, as a night starts once: every row went up, also after
    // the clock was set back.
    EXPECT_EQ(local_types(), (Strings{"window_started", "monitoring_gap", "window_completed", "window_started",
                                      "window_completed"}));
    expect_all_events_on_peer();
}

}  // namespace
