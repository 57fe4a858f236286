// A driver linked to an account on the test peer: the session and device a pairing
// leaves in credentials.json, retries that sleep on the virtual clock, and a second
// computer on the same account when a test needs one.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "desktop/driver/driver.hpp"
#include "desktop/server/credentials.hpp"
#include "testpeer/peer.hpp"
#include "tests/driver/support/driver_fixture.hpp"

namespace dw::test {

class LinkedDriverTest : public DriverFixture {
protected:
    using DriverFixture::DriverFixture;

    static std::unique_ptr<testpeer::Peer> start_peer() {
        auto peer = testpeer::Peer::start();
        if (!peer) ADD_FAILURE() << peer.error();
        return peer ? std::move(*peer) : nullptr;
    }

    // The session part with the stored copy of `profile`'s facts.
    SessionCreds session_for(const testpeer::SessionTokens& tokens, const testpeer::Profile& profile = {}) const {
        SessionCreds session{tokens.session_jwt, tokens.refresh_token, peer->base_url(), profile.handle,
                             profile.wall_rest_opt_in, profile.streak_current_days, std::nullopt};
        if (profile.latest_fall) session.last_fall_id = profile.latest_fall->id;
        return session;
    }
    StoredCredentials device_for(const testpeer::DeviceTokens& tokens) const {
        return {tokens.device_id, tokens.device_token, peer->base_url()};
    }

    // Creates the account on the peer with `profile` and stores both parts, the session's
    // profile copy equal to the account's.
    void link(const testpeer::Profile& profile = {}) {
        auto created = peer->create_linked_account(profile);
        ASSERT_TRUE(created) << created.error();
        account = *created;
        ASSERT_TRUE(save_all_creds(creds_path(), {session_for(account.session, profile), device_for(account.device)}));
    }

    std::filesystem::path creds_path() const { return dir.path() / CREDENTIALS_FILE; }

    // Sleeps of the upload retries move the virtual clock instead of waiting.
    static void sleep_virtually(DriverState& s, sim::Desktop& desktop) {
        s.upload_backoff = BackoffEnv{[&desktop](std::chrono::milliseconds d) { desktop.advance(d); },
                                      [&s] { return s.clock.now_utc(); }};
    }

    std::unique_ptr<Driver> linked_driver(Config config = watching_config()) {
        auto driver = started_driver(std::move(config));
        sleep_virtually(driver->state(), desktop);
        return driver;
    }

    void script(const std::string& method, const std::string& path, int status, std::string body = {},
                std::uint32_t count = 1, std::chrono::milliseconds delay = {}) {
        testpeer::Fault f;
        f.method = method;
        f.path = path;
        f.status = status;
        f.body = std::move(body);
        f.count = count;
        f.delay = delay;
        peer->script_fault(std::move(f));
    }
    std::size_t requests(const std::string& method, const std::string& path) const {
        return peer->requests_to(method, path).size();
    }
    std::string events_path() const { return "/v1/devices/" + account.device.device_id + "/events"; }

    // Another computer of the same account: its own data folder, handle and shell slots.
    struct Computer {
        TempDir dir;
        std::shared_ptr<RecordingAppHandle> app = std::make_shared<RecordingAppHandle>(dir.path());
        std::shared_ptr<AppState> app_state = std::make_shared<AppState>();
        MonitorSender monitor_tx;
        RequestSender request_tx;
        std::unique_ptr<Driver> driver;
    };
    std::unique_ptr<Computer> second_computer(Config config = watching_config()) {
        auto c = std::make_unique<Computer>();
        auto session = peer->store().issue_session(account.account_id);
        auto device = peer->store().issue_device(account.account_id, {"second", "windows", "0.1.7"});
        EXPECT_TRUE(session && device);
        if (!session || !device) return c;
        EXPECT_TRUE(save_all_creds(c->dir.path() / CREDENTIALS_FILE, {session_for(*session), device_for(*device)}));
        auto [mtx, mrx] = make_monitor_channel();
        auto [rtx, rrx] = make_channel<DriverCommand>();
        c->monitor_tx = std::move(mtx);
        c->request_tx = std::move(rtx);
        DriverInputs start{std::move(mrx), std::move(rrx), c->app, std::move(config), c->dir.path(), nullptr,
                          std::nullopt, c->app_state, IdleSource{}};
        start.shared_status = SharedStatus::initial(start.config);
        c->driver = std::make_unique<Driver>(std::move(start));
        auto started = c->driver->start_up();
        EXPECT_TRUE(started) << (started ? "" : started.error());
        sleep_virtually(c->driver->state(), desktop);
        return c;
    }

    // Declared after the fixture's folder and desktop, so every driver of a test (local
    // to it) and the peer go first.
    std::unique_ptr<testpeer::Peer> peer = start_peer();
    testpeer::LinkedAccount account;
};

}  // namespace dw::test
