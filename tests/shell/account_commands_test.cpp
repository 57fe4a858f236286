// The pairing, sign-out and wall commands against the test peer and a stepped driver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/config.hpp"
#include "core/event_log.hpp"
#include "core/files.hpp"
#include "desktop/server/account_settings.hpp"
#include "desktop/server/sync_files.hpp"
#include "testpeer/routes_uploads.hpp"
#include "testpeer/pairing_control.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/shell/support/linked_shell.hpp"
#include "tests/support/app_state_probe.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

// The link in start_pairing's reply {"pair_url":"..."}; empty for any other reply.
std::string pair_url_of(const CommandResult& reply) {
    const std::string prefix = R"({"pair_url":")";
    if (!reply || !reply->starts_with(prefix)) return {};
    return reply->substr(prefix.size(), reply->size() - prefix.size() - 2);
}

class SignedOut : public LinkedShellTest {
protected:
    explicit SignedOut(ApplicationOptions options = {}) : LinkedShellTest(false, std::move(options)) {}

    std::shared_ptr<CancelFlag> pending_flag() {
        auto flag = state().pending_pairing.with([](std::optional<PendingPairing>& p) {
            return p ? p->cancelled : std::shared_ptr<CancelFlag>();
        });
        return flag ? *flag : nullptr;
    }
    // The user approves the pairing in the browser; the pairing thread's next poll sees it.
    void approve(const std::string& pair_url) {
        auto code = testpeer::pairing_code_from_url(pair_url);
        ASSERT_TRUE(code);
        auto approved = testpeer::approve_pending_pairing(peer->store(), *code);
        ASSERT_TRUE(approved && *approved);
        ASSERT_TRUE(pairing_clock->wait_for_sleeps(1));
        pairing_clock->release();
    }
};

TEST_F(SignedOut, StartReopenAndCancelASignIn) {
    const auto reply = invoke("start_pairing");
    const std::string url = pair_url_of(reply);
    ASSERT_FALSE(url.empty()) << describe(reply);
    EXPECT_EQ(shell->calls_of("open_url"), std::vector<std::string>{"open_url " + url});
    EXPECT_EQ(peer->requests_to("POST", "/v1/pair/start").size(), 1u);

    EXPECT_EQ(describe(invoke("open_pairing_url_again")), "ok null");
    EXPECT_EQ(shell->calls_of("open_url").size(), 2u);

    auto flag = pending_flag();
    ASSERT_TRUE(flag);
    EXPECT_EQ(describe(invoke("cancel_pairing")), "ok null");
    EXPECT_TRUE(flag->raised());
    pairing_clock->nudge();
    EXPECT_EQ(describe(invoke("open_pairing_url_again")), "err No pairing in progress");
    EXPECT_EQ(describe(invoke("cancel_pairing")), "ok null");  // nothing pending: still null
}

TEST_F(SignedOut, ASecondStartReplacesTheFirst) {
    const std::string first = pair_url_of(invoke("start_pairing"));
    auto first_flag = pending_flag();
    const std::string second = pair_url_of(invoke("start_pairing"));
    ASSERT_FALSE(first.empty());
    ASSERT_NE(first, second);
    EXPECT_TRUE(first_flag->raised());
    EXPECT_FALSE(pending_flag()->raised());
    pairing_clock->nudge();
    shell->clear_calls();
    EXPECT_EQ(describe(invoke("open_pairing_url_again")), "ok null");
    EXPECT_EQ(shell->calls_of("open_url"), std::vector<std::string>{"open_url " + second});
}

TEST_F(SignedOut, StartFailures) {
    testpeer::Fault down;
    down.method = "POST";
    down.path = "/v1/pair/start";
    down.status = 503;
    down.body = "maintenance";
    peer->script_fault(down);
    EXPECT_EQ(describe(invoke("start_pairing")), "err Couldn't start sign-in: Server error (HTTP 503): maintenance");
    EXPECT_TRUE(shell->calls_of("open_url").empty());

    shell->fail("open_url", "no browser");
    EXPECT_EQ(describe(invoke("start_pairing")), "err Failed to open pairing URL: no browser");
    EXPECT_EQ(describe(invoke("open_pairing_url_again")), "err No pairing in progress");

    shell->fail("data_dir", "no home");
    EXPECT_EQ(describe(invoke("start_pairing")), "err Failed to get app data dir: no home");
}

class ReleaseBuild : public SignedOut {
protected:
    static ApplicationOptions release() {
        ApplicationOptions o;
        o.release_build = true;
        return o;
    }
    ReleaseBuild() : SignedOut(release()) {}
};

TEST_F(ReleaseBuild, APairingLinkToALocalServerIsNotOpened) {
    // The peer's links are plain http on loopback.
    EXPECT_EQ(describe(invoke("start_pairing")), "err Failed to open pairing URL: address not allowed");
    EXPECT_TRUE(shell->calls_of("open_url").empty());
    EXPECT_EQ(describe(invoke("open_pairing_url_again")), "err No pairing in progress");
}

TEST_F(SignedOut, AnApprovedPairingStartsTheDriverAndThenSaysSo) {
    std::atomic<int> handle_at_connect{-1};
    shell->on_emit([&](std::string_view event) {
        if (event == "session-connected") handle_at_connect = has_handle(state()) ? 1 : 0;
    });
    const std::string url = pair_url_of(invoke("start_pairing"));
    approve(url);
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected"));
    EXPECT_EQ(handle_at_connect.load(), 1);
    ASSERT_TRUE(driver.wait_started());
    EXPECT_EQ(driver.starts(), 1);
    EXPECT_EQ(describe(invoke("get_wall_settings")).substr(0, 23), R"(ok {"has_session":true,)");
}

// The session follows credentials.json, not the driver: a linked computer whose driver is
// still starting (its events.db held by another program) is never shown signed out, and a
// file that cannot be read is not taken for no link.
TEST_F(SignedOut, WallSettingsFollowCredentialsJson) {
    const auto path = dir.path() / CREDENTIALS_FILE;
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reply;
    } cases[] = {
        {"linked, no driver running yet", [&] { save_credentials(peer->base_url(), true, true); },
         R"(ok {"has_session":true,"handle":"night-owl","wall_rest_opt_in":true,"link_error":null})"},
        {"a session part alone", [&] { save_credentials(peer->base_url(), true, false); },
         R"(ok {"has_session":false,"handle":null,"wall_rest_opt_in":false,"link_error":null})"},
        {"no file", [&] { (void)remove_file(path); },
         R"(ok {"has_session":false,"handle":null,"wall_rest_opt_in":false,"link_error":null})"},
        {"not JSON", [&] { ASSERT_TRUE(write_file_atomic(path, "{broken")); },
         R"(ok {"has_session":false,"handle":null,"wall_rest_opt_in":false,"link_error":"credentials.json could not be read: )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::string reply = describe(invoke("get_wall_settings"));
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
        EXPECT_FALSE(has_handle(state()));
    }
}

// A pairing over a credentials.json that cannot be read keeps that file aside: the device
// it named may still be on the account.
TEST_F(SignedOut, APairingKeepsAnUnreadableLinkAside) {
    const auto path = dir.path() / CREDENTIALS_FILE;
    ASSERT_TRUE(write_file_atomic(path, R"({"session":{"session_jwt":"j")"));
    const std::string url = pair_url_of(invoke("start_pairing"));
    testing::internal::CaptureStderr();
    approve(url);
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("; kept as credentials.json.unreadable-1"), std::string::npos) << err;
    EXPECT_EQ(read_file(dir.path() / "credentials.json.unreadable-1").value_or(""), R"({"session":{"session_jwt":"j")");
    auto all = credentials();
    ASSERT_TRUE(all && all->session && all->device);
    ASSERT_TRUE(driver.wait_started());
}

TEST_F(SignedOut, OutsideLinksFollowTheWebAddressRule) {
    EXPECT_EQ(describe(invoke("open_wall_url", R"({"url":"https://duskwatch.example/wall?utm_medium=app"})")), "ok null");
    EXPECT_EQ(shell->calls_of("open_url"),
              std::vector<std::string>{"open_url https://duskwatch.example/wall?utm_medium=app"});
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ms-settings:privacy", "/terms"})
        EXPECT_EQ(describe(invoke("open_wall_url", std::string(R"({"url":")") + url + R"("})")),
                  "err Failed to open URL: address not allowed")
            << url;
    EXPECT_EQ(shell->calls_of("open_url").size(), 1u);

    shell->fail("open_url", "no default browser");
    EXPECT_EQ(describe(invoke("open_wall_url", R"({"url":"https://duskwatch.example/"})")),
              "err Failed to open URL: no default browser");
}

class Linked : public LinkedShellTest {
protected:
    explicit Linked(ApplicationOptions options = {}) : LinkedShellTest(true, std::move(options)) {}
};

TEST_F(Linked, WallSettingsComeFromTheSessionPart) {
    EXPECT_EQ(describe(invoke("get_wall_settings")), R"(ok {"has_session":true,"handle":"night-owl","wall_rest_opt_in":true,"link_error":null})");
    auto all = credentials();
    all->session->handle.reset();
    ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, *all));
    EXPECT_EQ(describe(invoke("get_wall_settings")), R"(ok {"has_session":true,"handle":null,"wall_rest_opt_in":true,"link_error":null})");
}

TEST_F(Linked, TheOptInIsSavedThroughTheServer) {
    EXPECT_EQ(describe(invoke("update_wall_rest_opt_in", R"({"optIn":false})")), "ok null");
    EXPECT_FALSE(credentials()->session->wall_rest_opt_in);
    ASSERT_TRUE(remove_file(dir.path() / CREDENTIALS_FILE));
    EXPECT_EQ(describe(invoke("update_wall_rest_opt_in", R"({"optIn":true})")), "err Not signed in");
}

TEST_F(Linked, SignOutStopsTheDriverForgetsTheDeviceAndANewPairingStartsAnother) {
    const std::string device_path = "/v1/me/devices/" + account->device.device_id;
    // An open reports window would go on showing the account's nights.
    shell->add_window("reports", {{0, 0}, {1100, 720}}, true);
    EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");
    EXPECT_EQ(shell->window("reports"), nullptr);
    EXPECT_TRUE(shell->off_main_calls().empty());
    EXPECT_FALSE(driver.running());
    EXPECT_TRUE(has_receiver(state()));
    EXPECT_FALSE(has_handle(state()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CREDENTIALS_FILE));
    EXPECT_EQ(peer->requests_to("DELETE", device_path).size(), 1u);
    EXPECT_EQ(describe(invoke("get_status")), "err Driver not initialized");
    EXPECT_EQ(describe(invoke("get_wall_settings")), R"(ok {"has_session":false,"handle":null,"wall_rest_opt_in":false,"link_error":null})");

    std::atomic<int> handle_at_connect{-1};
    shell->on_emit([&](std::string_view event) {
        if (event == "session-connected") handle_at_connect = has_handle(state()) ? 1 : 0;
    });
    auto reply = invoke("start_pairing");
    ASSERT_TRUE(reply) << reply.error();
    auto code = testpeer::pairing_code_from_url(pair_url_of(reply));
    ASSERT_TRUE(code);
    ASSERT_TRUE(testpeer::approve_pending_pairing(peer->store(), *code, account->account_id));
    ASSERT_TRUE(pairing_clock->wait_for_sleeps(1));
    pairing_clock->release();
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected"));
    EXPECT_EQ(handle_at_connect.load(), 1);
    ASSERT_TRUE(driver.wait_started());
    EXPECT_EQ(driver.starts(), 2);
    EXPECT_TRUE(has_handle(state()));
}

TEST_F(Linked, SignOutWithPartialOrNoCredentialsAsksNoServer) {
    EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");  // stops the driver
    peer->clear_requests();
    for (const auto& [session, device] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}}) {
        save_credentials(peer->base_url(), session, device);
        EXPECT_EQ(describe(invoke("sign_out")), "ok null");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / CREDENTIALS_FILE));
    }
    EXPECT_EQ(describe(invoke("sign_out")), "ok null");  // no credentials.json at all
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(Linked, ARefusedRemovalIsOnlyReported) {
    testpeer::Fault refused;
    refused.method = "DELETE";
    refused.path = "/v1/me/devices/" + account->device.device_id;
    refused.status = 500;
    refused.body = "boom";
    peer->script_fault(refused);
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Best-effort device unlink failed: Server error (HTTP 500): boom\n"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CREDENTIALS_FILE));
}

// Sealed tokens this user's key cannot open go nowhere, not even at sign-out.
TEST_F(Linked, ASessionThatCannotBeUnsealedSignsOutWithoutTheRemoval) {
    const auto key = key_dir() / "dpapi-user.key";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    testing::internal::CaptureStderr();
    const auto reply = invoke_driving("sign_out");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
    EXPECT_EQ(describe(reply), "ok null");
    EXPECT_NE(err.find("Best-effort device unlink skipped: a token in credentials.json cannot be unsealed: the key file "),
              std::string::npos)
        << err;
    EXPECT_TRUE(peer->requests_to("DELETE", "/v1/me/devices/" + account->device.device_id).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CREDENTIALS_FILE));
}

TEST_F(Linked, ACredentialsFileThatCannotBeDeletedFailsTheSignOut) {
    EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() / CREDENTIALS_FILE));
    ASSERT_TRUE(write_file_atomic(dir.path() / CREDENTIALS_FILE / "x", "x"));
    const auto reply = invoke("sign_out");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("Failed to sign out: ")) << reply.error();
}

// A start that failed leaves the `monitor_receiver` slot empty for good: nothing is on its way back, so
// the next pairing says it is connected at once instead of waiting for a receiver.
class AfterAFailedStart : public SignedOut {
protected:
    static ApplicationOptions long_return_wait() {
        ApplicationOptions o;
        o.receiver_return_wait = 600s;
        return o;
    }
    AfterAFailedStart() : SignedOut(long_return_wait()) {}
};

TEST_F(AfterAFailedStart, TheNextPairingIsConnectedWithoutWaiting) {
    const std::string url = pair_url_of(invoke("start_pairing"));
    const auto good_config = read_file(dir.path() / "config.json");
    ASSERT_TRUE(good_config);
    // The driver's start finds config.json broken.
    ASSERT_TRUE(write_file_atomic(dir.path() / "config.json", "{\"grace_seconds\": "));
    testing::internal::CaptureStderr();
    approve(url);
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected", 1, 20s));
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("Failed to initialize driver: "));
    EXPECT_FALSE(has_receiver(state()));

    EXPECT_EQ(describe(invoke("sign_out")), "ok null");
    // Mended now, but the `monitor_receiver` slot stays empty until the program restarts.
    ASSERT_TRUE(write_file_atomic(dir.path() / "config.json", *good_config));
    auto code = testpeer::pairing_code_from_url(pair_url_of(invoke("start_pairing")));
    ASSERT_TRUE(code);
    ASSERT_TRUE(testpeer::approve_pending_pairing(peer->store(), *code));
    ASSERT_TRUE(pairing_clock->wait_for_sleeps(2));
    pairing_clock->release();
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected", 2, 20s));
    EXPECT_EQ(driver.starts(), 0);
    EXPECT_EQ(describe(invoke("get_status")), "err Driver not initialized");
}

class StuckDriver : public Linked {
protected:
    static ApplicationOptions short_wait() {
        ApplicationOptions o;
        o.driver_reply_wait = 200ms;
        return o;
    }
    StuckDriver() : Linked(short_wait()) {}
};

TEST_F(StuckDriver, AStopThatTimedOutStillLetsTheNextPairingStartADriver) {
    // The driver is busy (takes no pass) when the stop comes.
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(invoke("sign_out")), "ok null");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to stop driver during sign-out: Driver did not respond in time\n");
    EXPECT_FALSE(has_receiver(state()));
    EXPECT_TRUE(driver.running());

    // A pairing completes before the driver takes the stop: its driver start waits for
    // the receiver.
    auto reply = invoke("start_pairing");
    ASSERT_TRUE(reply) << reply.error();
    auto code = testpeer::pairing_code_from_url(pair_url_of(reply));
    ASSERT_TRUE(code);
    ASSERT_TRUE(testpeer::approve_pending_pairing(peer->store(), *code, account->account_id));
    ASSERT_TRUE(pairing_clock->wait_for_sleeps(1));
    const std::size_t looked_up = shell->calls_of("data_dir").size();
    pairing_clock->release();
    // The start's first step looks the data folder up; then it waits for the receiver.
    ASSERT_TRUE(shell->wait_for_calls("data_dir", looked_up + 1));

    // Now the driver takes the stop; nobody waits for it, so it puts the receiver back.
    EXPECT_EQ(driver.pass(), std::optional<PassOutcome>(PassOutcome::Stop));
    ASSERT_TRUE(shell->wait_for_calls("emit session-connected"));
    ASSERT_TRUE(driver.wait_started());
    EXPECT_EQ(driver.starts(), 2);
    EXPECT_TRUE(has_handle(state()));
}


// One computer moving from one account on the peer to another: what belonged to the first
// (its settings' version, the events it recorded) never carries over to the second.
class AccountChange : public Linked {
protected:
    static ApplicationOptions waiting_for_the_last_upload() {
        ApplicationOptions o;
        o.last_upload_wait = 60s;  // the upload always finishes within the test
        return o;
    }
    AccountChange() : Linked(waiting_for_the_last_upload()) {}

    // The account's settings raised to `version` by another of its computers, the last
    // version holding `settings`.
    void push_settings(const std::string& session_jwt, std::int64_t version, const AccountSettingsPayload& settings) {
        HttpClient client = api_client();
        for (std::int64_t base = 0; base < version; ++base) {
            AccountSettingsPayload step = settings;
            if (base + 1 < version) step.grace_seconds = 200;
            auto pushed = push_account_settings(client, peer->base_url(), session_jwt, base, step, std::nullopt);
            ASSERT_TRUE(pushed && pushed->get_if<PushOutcome::Accepted>());
        }
    }
    // A new account whose session another of its computers uses.
    std::pair<testpeer::AccountId, std::string> other_account() {
        auto id = peer->store().create_account();
        EXPECT_TRUE(id);
        auto session = peer->store().issue_session(*id);
        EXPECT_TRUE(session);
        return {*id, session->session_jwt};
    }
    // Signs in again, approved for `account`; the new driver has started.
    void pair_to(testpeer::AccountId to) {
        auto reply = invoke("start_pairing");
        ASSERT_TRUE(reply) << reply.error();
        auto code = testpeer::pairing_code_from_url(pair_url_of(reply));
        ASSERT_TRUE(code);
        ASSERT_TRUE(testpeer::approve_pending_pairing(peer->store(), *code, to));
        // The clock counts the sleeps of every pairing so far; this one's first poll follows
        // its first sleep.
        ASSERT_TRUE(pairing_clock->wait_for_sleeps(++pairings_));
        pairing_clock->release();
        ASSERT_TRUE(shell->wait_for_calls("emit session-connected"));
        ASSERT_TRUE(driver.wait_started());
        shell->clear_calls();
    }
    std::size_t pairings_ = 0;
    Config stored_config() const {
        auto text = read_file(dir.path() / CONFIG_FILE_NAME);
        EXPECT_TRUE(text);
        auto config = parse_config(text.value_or(""));
        EXPECT_TRUE(config);
        return config.value_or(Config{});
    }
    std::vector<std::string> uploaded_types(const std::string& device_id) {
        auto events = testpeer::uploaded_events(peer->store(), device_id);
        EXPECT_TRUE(events);
        std::vector<std::string> types;
        for (const auto& e : events.value_or(std::vector<testpeer::UploadedEvent>{})) types.push_back(e.type);
        return types;
    }
    std::size_t local_rows_of(const std::string& type) {
        auto log = open_event_log(dir.path() / "events.db", {});
        EXPECT_TRUE(log);
        auto rows = events_by_type(*log, type);
        return rows ? rows->size() : 0;
    }
    // The server forgets the device; the next upload (of a row waiting) is refused and the
    // driver unlinks.
    void unlink_on_server() {
        ASSERT_TRUE(peer->revoke_device(credentials()->device->device_id));
        desktop.advance(std::chrono::seconds(61));
        (void)driver.pass();
        ASSERT_TRUE(shell->wait_for_calls("emit unlinked"));
        EXPECT_FALSE(driver.running());
    }
    // A settings edit: one "config_changed" row, not yet uploaded.
    void edit_settings() {
        EXPECT_EQ(describe(invoke_driving("set_config", R"({"downtimeStart":"21:00","downtimeEnd":"06:00","graceSeconds":120,"mode":"Public"})")),
                  "ok null");
    }
};

TEST_F(AccountChange, APairingToAnotherAccountTakesThatAccountsSettings) {
    AccountSettingsPayload first;
    first.schedule.default_window = {{21, 30}, {6, 0}};
    first.mode = Mode::Hardcore;
    first.strict_mode = true;
    first.grace_seconds = 60;
    push_settings(account->session.session_jwt, 2, first);
    ASSERT_TRUE(driver.pass());
    ASSERT_EQ(stored_config().default_window, first.schedule.default_window);
    EXPECT_EQ(load_sync_state(dir.path()).server_version, 2);

    const struct {
        const char* name;
        std::function<void()> end_link;
    } cases[] = {
        {"sign-out", [&] { EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null"); }},
        {"removed on the server",
         [&] {
             edit_settings();
             unlink_on_server();
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.end_link());
        // The next account has its own version 2.
        AccountSettingsPayload next;
        next.schedule.default_window = {{20, 30}, {5, 30}};
        next.grace_seconds = 120 + 60 * n++;
        auto [id, session] = other_account();
        push_settings(session, 2, next);
        ASSERT_NO_FATAL_FAILURE(pair_to(id));
        ASSERT_TRUE(driver.pass());
        const Config config = stored_config();
        EXPECT_EQ(config.default_window, next.schedule.default_window);
        EXPECT_EQ(config.grace_seconds, next.grace_seconds);
        EXPECT_EQ(config.mode, Mode::Public);
        EXPECT_EQ(load_sync_state(dir.path()).server_version, 2);
    }
}

TEST_F(AccountChange, SignOutSendsWhatWaitsToTheAccountThatLeaves) {
    const std::string first_device = account->device.device_id;
    edit_settings();
    EXPECT_TRUE(uploaded_types(first_device).empty());  // the first upload is a minute away
    EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");
    EXPECT_EQ(uploaded_types(first_device), std::vector<std::string>{"config_changed"});
}

TEST_F(AccountChange, WhatOneAccountRecordedIsNeverSentUnderTheNext) {
    const struct {
        const char* name;
        std::function<void()> end_link;
    } cases[] = {
        {"sign-out whose last upload fails",
         [&] {
             testpeer::Fault down;
             down.method = "POST";
             down.path = "/v1/devices/" + credentials()->device->device_id + "/events";
             down.status = 503;
             down.count = 0;
             peer->script_fault(down);
             EXPECT_EQ(describe(invoke_driving("sign_out")), "ok null");
             peer->clear_faults();
         }},
        {"removed on the server", [&] { unlink_on_server(); }},
    };
    std::size_t edits = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string leaving = credentials()->device->device_id;
        const auto sent_before = uploaded_types(leaving);
        edit_settings();
        ++edits;
        ASSERT_NO_FATAL_FAILURE(c.end_link());
        EXPECT_EQ(uploaded_types(leaving), sent_before);

        ASSERT_NO_FATAL_FAILURE(pair_to(other_account().first));
        const std::string next = credentials()->device->device_id;
        edit_settings();
        ++edits;
        desktop.advance(std::chrono::seconds(61));
        ASSERT_TRUE(driver.pass());
        // The new link's first upload sends its own edit, nothing of the old link's.
        EXPECT_EQ(uploaded_types(next), std::vector<std::string>{"config_changed"});
        // What the old link recorded stays in the local log and its reports.
        EXPECT_EQ(local_rows_of("config_changed"), edits);
    }
}

}  // namespace
}  // namespace dw::test
