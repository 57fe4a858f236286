// The unlink sequence, reached from the event upload and from the profile pass: every
// step of it, in order, and the loop ending.
#include "desktop/driver/unlink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/app_settings.hpp"
#include "core/files.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/driver/support/linked_driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"
#include "tests/server/support/key_dir.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Call = test::RecordingAppHandle::Call;
using ::testing::HasSubstr;

namespace {

class Unlink : public test::LinkedDriverTest {
protected:
    // The shell's state while the driver runs: its handle in the slot, the slot of the
    // monitor receiver empty.
    void shell_holds_the_driver(const Driver& driver) {
        auto [rtx, rrx] = make_channel<DriverCommand>();
        held_requests = std::move(rrx);
        test::store_handle(*app_state, DriverHandle{std::move(rtx), dir.path(), driver.state().shared_status, nullptr});
    }

    void expect_unlinked(const std::string& err, const std::string& line, bool notified) {
        EXPECT_THAT(err, HasSubstr(line + "\n"));
        EXPECT_FALSE(std::filesystem::exists(creds_path()));
        EXPECT_FALSE(test::has_handle(*app_state));
        // The receiver in the slot is the driver's: what the monitor sends arrives there.
        auto receiver = test::take_receiver(*app_state);
        ASSERT_TRUE(receiver.has_value());
        monitor_tx.send(MonitorEvent::ScreenLocked{});
        EXPECT_TRUE(receiver->try_recv().has_value());
        test::put_receiver(*app_state, std::move(*receiver));

        std::vector<Call> expected{{"tray_title", "", ""}};
        if (notified)
            expected.push_back({"notify", "Device unlinked",
                                "This computer was unlinked from your account. Pair again from the app."});
        expected.push_back({"emit", "unlinked", "null"});
        EXPECT_EQ(app->calls(), expected);
    }

    RequestReceiver held_requests;
};

}  // namespace

TEST_F(Unlink, EventUpload401EndsTheLoopAfterEveryStep) {
    struct Case {
        const char* name;
        NotificationPrefs prefs;
        bool notified;
    };
    NotificationPrefs muted;
    muted.account = false;
    NotificationPrefs quiet;
    quiet.quiet = true;
    const Case cases[] = {{"account notifications on", {}, true},
                          {"account notifications off", muted, false},
                          {"quiet", quiet, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link();
        AppSettings settings;
        settings.notifications = c.prefs;
        ASSERT_TRUE(save_app_settings(dir.path() / APP_SETTINGS_FILE_NAME, settings));
        auto driver = linked_driver();
        auto& s = driver->state();
        shell_holds_the_driver(*driver);
        ASSERT_TRUE(
            append_event(*s.events, "grace_started", s.clock.now_utc(), "Europe/Berlin", json::Sorted::object()));
        const auto rows_before = test::stored_events(*s.events);
        EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);  // the upload is not due yet
        script("POST", events_path(), 401, R"({"error":"unknown device"})");
        desktop.advance(60s);
        app->clear();

        testing::internal::CaptureStderr();
        EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);
        expect_unlinked(testing::internal::GetCapturedStderr(),
                        "event sync got 401 -- device unlinked, clearing credentials", c.notified);
        // No agent_stopped or other row is added; the rows stay in the log, set apart from
        // any later upload (the next link may be to another account).
        EXPECT_EQ(test::stored_events(*s.events), rows_before);
        auto unsynced = unsynced_events(*s.events, 10);
        ASSERT_TRUE(unsynced);
        EXPECT_TRUE(unsynced->empty());
        (void)test::take_receiver(*app_state);
    }
}

TEST_F(Unlink, ProfileRefusedWithoutAWorkingRenewal) {
    struct Case {
        const char* name;
        bool empty_refresh_token;
        std::optional<int> refresh_status;  // scripted reply of the refresh
        int me_401s;                        // GET /v1/me answered 401 this many times
    };
    const Case cases[] = {
        {"no refresh token", true, std::nullopt, 1},
        {"refresh refused", false, 401, 1},
        {"refused again after the renewal", false, std::nullopt, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        link();
        if (c.empty_refresh_token) {
            auto session = session_for(account.session);
            session.refresh_token.clear();
            ASSERT_TRUE(save_session_creds(creds_path(), session));
        }
        script("GET", "/v1/me", 401, R"({"error":"expired"})", c.me_401s);
        if (c.refresh_status) script("POST", "/v1/auth/refresh", *c.refresh_status, "{}");
        auto driver = linked_driver();
        shell_holds_the_driver(*driver);
        app->clear();

        // The profile pass is due on the first pass.
        testing::internal::CaptureStderr();
        EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);
        expect_unlinked(testing::internal::GetCapturedStderr(),
                        "wall settings refresh got 401 -- device unlinked, clearing credentials", true);
        // The account-settings step does not run after an unlink.
        EXPECT_EQ(requests("GET", "/v1/me/account-settings"), 0u);
        (void)test::take_receiver(*app_state);
        peer->clear_requests();
    }
}

// Tokens sealed under a key that cannot be used here once went out as their sealed text,
// were refused with 401 and unlinked the computer. Now they are a local fault.
TEST_F(Unlink, TokensThatCannotBeUnsealedAreNeverSentAndUnlinkNothing) {
    link();
    const std::string stored = *read_file(creds_path());
    auto driver = linked_driver();
    shell_holds_the_driver(*driver);
    app->clear();
    ASSERT_TRUE(append_event(*driver->state().events, "grace_started", driver->state().clock.now_utc(),
                             "Europe/Berlin", json::Sorted::object()));
    const auto key = test::key_dir() / "dpapi-user.key";
    struct Widened {
        std::filesystem::path key;
        explicit Widened(std::filesystem::path k) : key(std::move(k)) { ::chmod(key.c_str(), 0644); }
        ~Widened() { ::chmod(key.c_str(), 0600); }
    };
    auto widened = std::make_unique<Widened>(key);

    auto sent_a_token = [&] {
        for (const auto& r : peer->requests())
            if (r.header("Authorization")) return true;
        return false;
    };
    // The first pass runs the device report, the event upload and the profile pass.
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
    desktop.advance(60s);
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "credentials: a token in credentials.json cannot be unsealed: the key file " + key.string() +
                  " can be used by other users (mode 0644); make it private with: chmod 600 '" + key.string() +
                  "'; nothing is sent to the server until then\n");
    EXPECT_FALSE(sent_a_token());
    EXPECT_EQ(*read_file(creds_path()), stored);
    EXPECT_TRUE(test::has_handle(*app_state));
    EXPECT_TRUE(app->calls().empty());

    // Fixed while running: the next upload goes out with the real token.
    widened.reset();
    desktop.advance(60s);
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto uploaded = testpeer::uploaded_events(peer->store(), account.device.device_id);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->size(), 1u);
}

TEST_F(Unlink, ANewDriverStartsFromTheReceiverPutBack) {
    link();
    auto driver = linked_driver();
    shell_holds_the_driver(*driver);
    ASSERT_TRUE(append_event(*driver->state().events, "grace_started", driver->state().clock.now_utc(),
                             "Europe/Berlin", json::Sorted::object()));
    script("POST", events_path(), 401);
    desktop.advance(60s);
    testing::internal::CaptureStderr();
    ASSERT_EQ(driver->run_pass(), PassOutcome::Stop);
    (void)testing::internal::GetCapturedStderr();
    driver.reset();

    // A later pairing: credentials again, and the shell starts a driver with the receiver
    // it takes out of the slot.
    link();
    MonitorSender monitor = std::move(monitor_tx);  // the monitor thread's end lives on
    auto start = start_payload();
    auto receiver = test::take_receiver(*app_state);
    ASSERT_TRUE(receiver.has_value());
    start.monitor_rx = std::move(*receiver);
    Driver again(std::move(start));
    ASSERT_TRUE(again.start_up());
    sleep_virtually(again.state(), desktop);
    ASSERT_TRUE(append_event(*again.state().events, "grace_resolved", again.state().clock.now_utc(), "Europe/Berlin",
                             json::Sorted::object()));
    desktop.advance(60s);
    EXPECT_EQ(again.run_pass(), PassOutcome::Continue);
    EXPECT_TRUE(std::filesystem::exists(creds_path()));
    // The new driver's row went up under the new link, the one from before the unlink did
    // not; the monitor reaches the new driver.
    auto stored = testpeer::uploaded_events(peer->store(), account.device.device_id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().type, "grace_resolved");
    monitor.send(MonitorEvent::ScreenUnlocked{});
    EXPECT_TRUE(again.state().monitor_rx.try_recv().has_value());
}
