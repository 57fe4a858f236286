// The account-settings step against the test peer: the decision between push, adopt and
// park, the push outcomes, the allowance merge, paused nights, and two computers of one
// account keeping each other's edits.
#include "desktop/driver/settings_sync.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/files.hpp"
#include "desktop/driver/profile_pass.hpp"
#include "desktop/driver/settings_apply.hpp"
#include "desktop/server/account_settings.hpp"
#include "testpeer/routes_account_settings.hpp"
#include "tests/driver/support/linked_driver_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::at;

namespace {

// What another computer of the account saved.
AccountSettingsPayload elsewhere() {
    AccountSettingsPayload p;
    p.schedule.default_window = {{22, 0}, {6, 0}};
    p.schedule.weekends_off = true;
    p.grace_seconds = 120;
    p.strict_mode = true;
    p.mode = Mode::Hardcore;
    return p;
}

std::string status_json(const char* status, const char* locked_until = nullptr) {
    return fmt::format(R"({{"status":"{}","locked_until":{}}})", status,
                       locked_until ? fmt::format("\"{}\"", locked_until) : std::string("null"));
}

class SettingsSync : public test::LinkedDriverTest {
protected:
    // The account's state as a computer sees it; a session of the account is enough.
    AccountSettingsState server_state() {
        auto state = fetch_account_settings(client, peer->base_url(), account.session.session_jwt, "Europe/Berlin");
        EXPECT_TRUE(state);
        return state ? *state : AccountSettingsState{};
    }
    // Another computer saves settings: the account moves to the next version.
    void saved_elsewhere(const AccountSettingsPayload& p) {
        auto pushed = push_account_settings(client, peer->base_url(), account.session.session_jwt,
                                            server_state().version, p, std::nullopt);
        ASSERT_TRUE(pushed && pushed->get_if<PushOutcome::Accepted>());
    }

    // The statuses sent to the pages since the last clear.
    std::vector<std::string> emitted(const test::RecordingAppHandle& a) const {
        std::vector<std::string> out;
        for (const auto& c : a.calls_of("emit"))
            if (c.first == "settings-sync-changed") out.push_back(c.second);
        return out;
    }
    std::vector<std::string> emitted() const { return emitted(*app); }

    std::optional<Config> config_on_disk(const std::filesystem::path& d) const {
        auto text = read_file(d / CONFIG_FILE_NAME);
        if (!text) return std::nullopt;
        auto c = parse_config(*text);
        return c ? std::optional(*c) : std::nullopt;
    }
    std::optional<Config> config_on_disk() const { return config_on_disk(dir.path()); }

    void forget_files() {
        for (const char* f : {CONFIG_FILE_NAME, SYNC_STATE_FILE, PENDING_SETTINGS_FILE})
            std::filesystem::remove(dir.path() / f);
    }

    // A new account linked, the peer without faults or logged requests, no settings files.
    void start_over(bool without_refresh_token) {
        peer->clear_faults();
        peer->clear_requests();
        forget_files();
        link();
        if (!without_refresh_token) return;
        auto session = session_for(account.session);
        session.refresh_token.clear();
        ASSERT_TRUE(save_session_creds(creds_path(), session));
    }

    // Tonight's window, running.
    static OpenWindow tonight() {
        return {LocalDate{date::year{2026}, date::month{12}, date::day{14}}, at("2026-12-14T20:00:00Z"),
                at("2026-12-15T05:00:00Z"), "Europe/Berlin"};
    }

    // What the set-config request does to an edit while a session is stored.
    static void edit(DriverState& s, std::uint32_t grace) {
        s.config.grace_seconds = grace;
        s.sync_state.dirty = true;
        (void)save_sync_state(s.sync_state, s.data_dir);
        bring_profile_pass_forward(s, s.clock.now_utc());
    }

    HttpClient client = api_client();
};

}  // namespace

TEST_F(SettingsSync, DecisionTable) {
    enum class Server { None, Same, Newer };
    enum class Result { Pushed, Adopted, Parked, Kept };
    struct Case {
        const char* name;
        bool dirty;
        bool window_open;
        Server server;
        bool pushes;
        Result result;
        const char* status;
    };
    const Case cases[] = {
        {"clean, no window, account without settings", false, false, Server::None, true, Result::Pushed, "idle"},
        {"clean, window, account without settings", false, true, Server::None, false, Result::Kept, "idle"},
        {"clean, no window, same version", false, false, Server::Same, false, Result::Kept, "idle"},
        {"clean, window, same version", false, true, Server::Same, false, Result::Kept, "idle"},
        {"clean, no window, newer version", false, false, Server::Newer, false, Result::Adopted, "updated_elsewhere"},
        {"clean, window, newer version", false, true, Server::Newer, false, Result::Parked, "pending_after_curfew"},
        {"dirty, no window, account without settings", true, false, Server::None, true, Result::Pushed, "idle"},
        {"dirty, no window, same version", true, false, Server::Same, true, Result::Pushed, "idle"},
        // The push conflicts: the edit gives way to the account's version.
        {"dirty, no window, newer version", true, false, Server::Newer, true, Result::Adopted, "updated_elsewhere"},
        {"dirty, window, same version", true, true, Server::Same, false, Result::Kept, "pending_after_curfew"},
        {"dirty, window, newer version", true, true, Server::Newer, false, Result::Kept, "pending_after_curfew"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_files();
        link();
        auto driver = linked_driver();
        auto& s = driver->state();
        const AccountSettingsPayload local = local_payload(s.config);
        std::int64_t version = 0;
        if (c.server != Server::None) {
            saved_elsewhere(elsewhere());
            version = server_state().version;
        }
        s.sync_state = {c.server == Server::Newer ? version - 1 : version, c.dirty,
                        c.server == Server::None ? std::nullopt : std::optional(elsewhere())};
        if (c.window_open) s.open_window = tonight();
        app->clear();
        peer->clear_requests();
        const Instant now = s.clock.now_utc();

        account_settings_step(s, now);

        EXPECT_EQ(emitted(), std::vector<std::string>{status_json(c.status)});
        EXPECT_EQ(s.shared_status->sync_status().status, c.status);
        EXPECT_TRUE(s.publication_mark);
        EXPECT_EQ(requests("PUT", "/v1/me/account-settings"), c.pushes ? 1u : 0u);
        EXPECT_EQ(local_payload(s.config), c.result == Result::Adopted ? elsewhere() : local);
        EXPECT_EQ(config_on_disk(), s.config);
        EXPECT_EQ(s.sync_status_reset_at, c.result == Result::Adopted ? std::optional(now + 8s) : std::nullopt);
        EXPECT_EQ(s.pending_settings.has_value(), c.result == Result::Parked);
        EXPECT_EQ(load_pending_settings(dir.path()), s.pending_settings);
        switch (c.result) {
            case Result::Pushed:
                EXPECT_EQ(s.sync_state, (SyncState{version + 1, false, local}));
                EXPECT_EQ(server_state().settings, local);
                break;
            case Result::Adopted:
                EXPECT_EQ(s.sync_state, (SyncState{version, false, elsewhere()}));
                break;
            case Result::Parked:
                EXPECT_EQ(s.pending_settings, (PendingSettings{elsewhere(), version}));
                break;
            case Result::Kept:
                EXPECT_EQ(s.sync_state.dirty, c.dirty);
                break;
        }
        if (c.result == Result::Pushed || c.result == Result::Adopted) {
            EXPECT_EQ(load_sync_state(dir.path()), s.sync_state);
        }
    }
}

TEST_F(SettingsSync, PushAnsweredWithALock) {
    struct Case {
        const char* name;
        bool peer_lock;  // else a 423 without a lock end
        bool last_known;
        const char* locked_until;
    };
    const Case cases[] = {
        {"lock end shown in the local zone, edit undone", true, true, "06:30"},
        {"no lock end, nothing to undo to", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        forget_files();
        link();
        if (c.peer_lock)
            ASSERT_TRUE(testpeer::set_account_settings_lock(peer->store(), account.account_id,
                                                            at("2099-12-16T05:30:00Z")));
        else
            script("PUT", "/v1/me/account-settings", 423, "{}");
        auto driver = linked_driver();
        auto& s = driver->state();
        const AccountSettingsPayload before = local_payload(s.config);
        s.sync_state = {0, false, c.last_known ? std::optional(before) : std::nullopt};
        s.pending_settings = PendingSettings{elsewhere(), 7};
        edit(s, 90);
        app->clear();
        const Instant now = s.clock.now_utc();

        account_settings_step(s, now);

        EXPECT_EQ(emitted(), std::vector<std::string>{status_json("locked", c.locked_until)});
        EXPECT_EQ(s.config.grace_seconds, c.last_known ? 300u : 90u);
        if (c.last_known) {
            EXPECT_EQ(config_on_disk(), s.config);
        }
        EXPECT_FALSE(s.sync_state.dirty);
        EXPECT_EQ(load_sync_state(dir.path()), s.sync_state);
        EXPECT_EQ(s.sync_status_reset_at, now + 8s);
        EXPECT_EQ(s.pending_settings, (PendingSettings{elsewhere(), 7}));
    }
}

TEST_F(SettingsSync, PushFailuresAndTheSessionRenewal) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> put_replies;  // scripted
        bool empty_refresh_token;
        const char* status;
        std::size_t puts;
        bool renewed;
    };
    const Case cases[] = {
        {"server error", {{500, "down"}}, false, "offline", 1, false},
        {"401 renewed, pushed again", {{401, ""}}, false, "idle", 2, true},
        {"401 without a refresh token", {{401, ""}}, true, "offline", 1, false},
        {"401 again after the renewal", {{401, ""}, {401, ""}}, false, "offline", 2, true},
        {"conflict without settings", {{409, R"({"current":{"version":5,"settings":null,"month_key":"2026-12",)"
                                              R"("overrides_remaining":2,"pauses_remaining":4,"paused_nights":[]}})"}},
         false, "idle", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_over(c.empty_refresh_token));
        for (const auto& [status, body] : c.put_replies) script("PUT", "/v1/me/account-settings", status, body);
        auto driver = linked_driver();
        auto& s = driver->state();
        edit(s, 90);
        s.sync_status_reset_at = s.clock.now_utc();
        app->clear();

        account_settings_step(s, s.clock.now_utc());

        EXPECT_EQ(emitted(), std::vector<std::string>{status_json(c.status)});
        EXPECT_EQ(requests("PUT", "/v1/me/account-settings"), c.puts);
        EXPECT_FALSE(s.sync_status_reset_at);
        const bool offline = std::string_view(c.status) == "offline";
        EXPECT_EQ(s.sync_state.dirty, offline);
        EXPECT_EQ(load_sync_state(dir.path()), s.sync_state);
        if (!offline) {
            const auto expected_version = c.put_replies.front().first == 409 ? 5 : 1;
            EXPECT_EQ(s.sync_state, (SyncState{expected_version, false, local_payload(s.config)}));
        }
        // The renewed token is kept at once; no 401 here unlinks.
        auto session = load_session_creds(creds_path());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->session_jwt != account.session.session_jwt, c.renewed);
        EXPECT_TRUE(load_all_creds(creds_path())->device);
    }
}

TEST_F(SettingsSync, PullFailures) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> get_replies;
        bool empty_refresh_token;
        std::size_t gets;
        bool renewed;
        bool answered;
    };
    const Case cases[] = {
        {"server error", {{503, ""}}, false, 1, false, false},
        {"unreadable reply", {{200, R"({"version":"x"})"}}, false, 1, false, false},
        {"401 renewed, pulled again", {{401, ""}}, false, 2, true, true},
        {"401 without a refresh token", {{401, ""}}, true, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_over(c.empty_refresh_token));
        for (const auto& [status, body] : c.get_replies) script("GET", "/v1/me/account-settings", status, body);
        auto driver = linked_driver();
        auto& s = driver->state();
        s.sync_state = {0, false, std::nullopt};
        s.open_window = tonight();  // keeps a successful pull from pushing
        const Config config_before = s.config;
        s.sync_status_reset_at = s.clock.now_utc();
        app->clear();

        account_settings_step(s, s.clock.now_utc());

        EXPECT_EQ(emitted(), std::vector<std::string>{status_json("idle")});
        EXPECT_FALSE(s.sync_status_reset_at);
        EXPECT_EQ(requests("GET", "/v1/me/account-settings"), c.gets);
        EXPECT_EQ(requests("PUT", "/v1/me/account-settings"), 0u);
        EXPECT_EQ(s.config, config_before);
        // Only a pull that got an answer writes config.json.
        EXPECT_EQ(config_on_disk().has_value(), c.answered);
        auto session = load_session_creds(creds_path());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->session_jwt != account.session.session_jwt, c.renewed);
        if (c.renewed) {
            const auto sent = peer->requests_to("GET", "/v1/me/account-settings");
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + session->session_jwt);
        }
    }
}

TEST_F(SettingsSync, WithoutASessionNothingHappens) {
    link();
    ASSERT_TRUE(save_all_creds(creds_path(), {std::nullopt, device_for(account.device)}));
    auto driver = linked_driver();
    auto& s = driver->state();
    app->clear();
    s.publication_mark = false;
    account_settings_step(s, s.clock.now_utc());
    EXPECT_TRUE(emitted().empty());
    EXPECT_FALSE(s.publication_mark);
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(SettingsSync, TheServerOnlyLowersThisMonthsAllowances) {
    struct Case {
        const char* name;
        const char* month_key;
        std::uint32_t server_overrides, server_pauses;
        std::uint8_t local_overrides, local_pauses_used;
        std::uint8_t overrides_after, pauses_used_after;
    };
    const Case cases[] = {
        {"server has fewer overrides", "2026-12", 1, 4, 2, 0, 1, 0},
        {"server has more overrides", "2026-12", 3, 4, 2, 0, 2, 0},
        {"server has fewer pauses", "2026-12", 2, 1, 2, 1, 2, 3},
        {"server has more pauses", "2026-12", 2, 4, 2, 2, 2, 2},
        {"locally more used than the month has", "2026-12", 2, 4, 2, 6, 2, 4},
        {"server still in the previous month", "2026-11", 0, 0, 2, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        forget_files();
        link();
        script("GET", "/v1/me/account-settings", 200,
               fmt::format(R"({{"version":3,"settings":null,"month_key":"{}","overrides_remaining":{},)"
                           R"("pauses_remaining":{},"paused_nights":[],"locked_until":null}})",
                           c.month_key, c.server_overrides, c.server_pauses));
        auto driver = linked_driver();
        auto& s = driver->state();
        s.open_window = tonight();
        s.config.overrides_remaining_this_month = c.local_overrides;
        s.config.pauses_used_this_month = c.local_pauses_used;

        account_settings_step(s, s.clock.now_utc());

        EXPECT_EQ(s.config.overrides_remaining_this_month, c.overrides_after);
        EXPECT_EQ(s.config.pauses_used_this_month, c.pauses_used_after);
        EXPECT_EQ(config_on_disk(), s.config);
    }
}

TEST_F(SettingsSync, APausedNightOnTheAccountPausesTheOpenWindow) {
    struct Case {
        const char* name;
        bool window_open;
        const char* paused_night;
        bool paused_after;
    };
    const Case cases[] = {
        {"tonight paused elsewhere", true, "2026-12-14", true},
        {"another night paused", true, "2026-12-13", false},
        {"no window", false, "2026-12-14", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        forget_files();
        link();
        script("GET", "/v1/me/account-settings", 200,
               fmt::format(R"({{"version":0,"settings":null,"month_key":"2026-12","overrides_remaining":2,)"
                           R"("pauses_remaining":3,"paused_nights":["{}"],"locked_until":null}})",
                           c.paused_night));
        auto driver = linked_driver();
        auto& s = driver->state();
        if (c.window_open) s.open_window = tonight();

        account_settings_step(s, s.clock.now_utc());

        EXPECT_EQ(s.config.paused_today, c.paused_after);
        auto saved = config_on_disk();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->paused_today, c.paused_after);
    }
}

TEST_F(SettingsSync, TwoComputersOfOneAccountKeepEachOthersEdits) {
    link();
    auto a = linked_driver();
    auto& sa = a->state();
    auto b = second_computer();
    auto& sb = b->driver->state();

    // A is the account's first computer: its settings become version 1.
    EXPECT_EQ(profile_refresh_pass(sa, sa.clock.now_utc()), PassOutcome::Continue);
    EXPECT_EQ(sa.sync_state, (SyncState{1, false, local_payload(sa.config)}));

    // An edit on A, then B's next profile pass adopts it.
    desktop.advance(10s);
    edit(sa, 120);
    sa.config.mode = Mode::Hardcore;
    profile_refresh_pass(sa, sa.clock.now_utc());
    EXPECT_EQ(sa.sync_state.server_version, 2);
    EXPECT_EQ(emitted().back(), status_json("idle"));

    desktop.advance(10s);
    b->app->clear();
    // The page reads the settings when the event comes: they are the adopted ones already.
    std::optional<std::uint32_t> grace_read_at_event;
    b->app->on_emit([&](std::string_view event) {
        if (event == SETTINGS_SYNC_CHANGED_EVENT) grace_read_at_event = sb.shared_status->settings_view().grace_seconds;
    });
    const Instant tb = sb.clock.now_utc();
    profile_refresh_pass(sb, tb);
    b->app->on_emit(nullptr);
    EXPECT_EQ(grace_read_at_event, 120u);
    EXPECT_EQ(emitted(*b->app), std::vector<std::string>{status_json("updated_elsewhere")});
    EXPECT_EQ(sb.sync_status_reset_at, tb + 8s);
    EXPECT_EQ(local_payload(sb.config), local_payload(sa.config));
    EXPECT_EQ(config_on_disk(b->dir.path())->grace_seconds, 120u);
    EXPECT_EQ(sb.sync_state, (SyncState{2, false, local_payload(sa.config)}));

    // Both edit; A gets there first, so B's push conflicts and B takes A's version.
    desktop.advance(10s);
    edit(sa, 200);
    edit(sb, 60);
    profile_refresh_pass(sa, sa.clock.now_utc());
    EXPECT_EQ(sa.sync_state.server_version, 3);
    b->app->clear();
    profile_refresh_pass(sb, sb.clock.now_utc());
    EXPECT_EQ(emitted(*b->app), std::vector<std::string>{status_json("updated_elsewhere")});
    EXPECT_EQ(sb.config.grace_seconds, 200u);
    EXPECT_EQ(sb.sync_state, (SyncState{3, false, local_payload(sa.config)}));
    EXPECT_EQ(server_state().settings, local_payload(sa.config));

    // A's next pass finds nothing new.
    desktop.advance(900s);
    app->clear();
    profile_refresh_pass(sa, sa.clock.now_utc());
    EXPECT_EQ(emitted(), std::vector<std::string>{status_json("idle")});
    EXPECT_EQ(sa.config.grace_seconds, 200u);
}
