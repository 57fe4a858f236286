// The profile reply, the driver's profile pass and the Dazu ra Zivo opt-in save against
// the test peer, with request counts.
#include "desktop/server/profile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files.hpp"
#include "desktop/server/reply.hpp"
#include "tests/server/support/closed_port.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/server/support/peer_fixture.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;
using ::testing::StartsWith;

namespace {

class ProfileTest : public dw::test::PeerTest {
protected:
    dw::test::TempDir dir;
    std::filesystem::path creds_path() const { return dir.path() / CREDENTIALS_FILE; }

    // A linked account whose session and device are stored as a pairing leaves them.
    testpeer::LinkedAccount link(const testpeer::Profile& profile = {}, bool empty_refresh_token = false) {
        auto account = peer->create_linked_account(profile);
        EXPECT_TRUE(account) << account.error();
        if (!account) return {};
        SessionCreds session;
        session.session_jwt = account->session.session_jwt;
        session.refresh_token = empty_refresh_token ? "" : account->session.refresh_token;
        session.base_url = peer->base_url();
        StoredCredentials device{account->device.device_id, account->device.device_token, peer->base_url()};
        EXPECT_TRUE(save_all_creds(creds_path(), {session, device}));
        return *account;
    }
    std::string file_bytes() const { return read_file(creds_path()).value_or(std::string()); }
    std::size_t count(const char* method, const char* path) const { return peer->requests_to(method, path).size(); }
};

}  // namespace

TEST(MeInfoReader, OptionalKeysAndWhatIsRefused) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<MeInfo> expected;  // none: refused
    };
    const Case cases[] = {
        {"empty object", "{}", MeInfo{}},
        {"everything", R"({"handle":"owl","wall_rest_opt_in":true,"streak":{"current_days":30},)"
                       R"("latest_fall":{"id":"f1","occurred_at":"2026-12-01T22:00:00Z"},"plan":"pro"})",
         MeInfo{"owl", true, {30}, LatestFall{"f1", "2026-12-01T22:00:00Z"}}},
        {"nulls for handle and latest fall", R"({"handle":null,"latest_fall":null,"streak":{}})", MeInfo{}},
        {"streak null", R"({"streak":null})", std::nullopt},
        {"latest fall without occurred_at", R"({"latest_fall":{"id":"f1"}})", std::nullopt},
        {"opt-in null", R"({"wall_rest_opt_in":null})", std::nullopt},
        {"negative streak", R"({"streak":{"current_days":-1}})", std::nullopt},
        {"key given twice", R"({"handle":"a","handle":"b"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto tree = json::parse(c.body);
        ASSERT_TRUE(tree);
        auto me = read_me_info(*tree);
        EXPECT_EQ(me.has_value(), c.expected.has_value()) << (me ? "" : me.error().to_string());
        if (me && c.expected) {
            EXPECT_EQ(*me, *c.expected);
        }
    }
}

TEST_F(ProfileTest, FetchMeReadsTheAccountAndLeavesA401ToTheCaller) {
    auto account = link({"owl", true, 7, testpeer::LatestFall{"f7", "2026-12-10T23:00:00Z"}});
    auto me = fetch_me(client, peer->base_url(), account.session.session_jwt);
    ASSERT_TRUE(me) << fmt_sync_error(me.error());
    EXPECT_EQ(*me, (MeInfo{"owl", true, {7}, LatestFall{"f7", "2026-12-10T23:00:00Z"}}));
    EXPECT_EQ(peer->requests_to("GET", "/v1/me").back().header("Authorization"),
              "Bearer " + account.session.session_jwt);

    ASSERT_TRUE(*peer->expire_session_token(account.session.session_jwt));
    auto refused = fetch_me(client, peer->base_url(), account.session.session_jwt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_status(401));
    EXPECT_EQ(count("POST", "/v1/auth/refresh"), 0u);
}

TEST_F(ProfileTest, DriverPassOutcomes) {
    using O = ProfilePassOutcome;
    struct Case {
        const char* name;
        bool changed_on_server;            // the account's facts differ from the stored copy
        std::vector<std::pair<int, std::string>> me_replies;  // scripted GET /v1/me replies
        bool empty_refresh_token;
        std::optional<int> refresh_reply;  // scripted POST /v1/auth/refresh status
        O outcome;
        std::size_t me_requests;
        std::size_t refresh_requests;
        bool file_written;
        bool token_renewed;
    };
    const Case cases[] = {
        {"same facts write nothing", false, {}, false, {}, O::Unchanged, 1, 0, false, false},
        {"changed facts are saved", true, {}, false, {}, O::Saved, 1, 0, true, false},
        {"renewed session is saved with the profile", false, {{401, ""}}, false, {}, O::Saved, 2, 1, true, true},
        {"empty refresh token unlinks", false, {{401, ""}}, true, {}, O::Unlinked, 1, 0, false, false},
        {"refused refresh unlinks", false, {{401, ""}}, false, 401, O::Unlinked, 1, 1, false, false},
        {"failing refresh skips", false, {{401, ""}}, false, 503, O::Skipped, 1, 1, false, false},
        {"401 after renewal unlinks", false, {{401, ""}, {401, ""}}, false, {}, O::Unlinked, 2, 1, false, false},
        {"500 after renewal skips", false, {{401, ""}, {500, ""}}, false, {}, O::Skipped, 2, 1, false, false},
        {"server error skips", true, {{500, "down"}}, false, {}, O::Skipped, 1, 0, false, false},
        {"undecodable profile skips", true, {{200, R"({"latest_fall":{"id":"f"}})"}}, false, {}, O::Skipped, 1, 0,
         false, false},
    };
    const testpeer::Profile server_profile{"owl", true, 9, testpeer::LatestFall{"f9", "2026-12-12T22:00:00Z"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        peer->clear_faults();
        auto account = link(server_profile, c.empty_refresh_token);
        if (!c.changed_on_server) {
            auto stored = load_all_creds(creds_path());
            ASSERT_TRUE(stored && stored->session);
            stored->session->handle = "owl";
            stored->session->wall_rest_opt_in = true;
            stored->session->streak_current_days = 9;
            stored->session->last_fall_id = "f9";
            ASSERT_TRUE(save_all_creds(creds_path(), *stored));
        }
        for (const auto& [status, body] : c.me_replies) script("GET", "/v1/me", status, body);
        if (c.refresh_reply) script("POST", "/v1/auth/refresh", *c.refresh_reply, "{}");
        const auto before = load_all_creds(creds_path());
        const std::string bytes_before = file_bytes();

        auto pass = refresh_profile(client, creds_path());

        EXPECT_EQ(pass.outcome, c.outcome);
        EXPECT_EQ(pass.renewed, c.token_renewed);
        EXPECT_EQ(count("GET", "/v1/me"), c.me_requests);
        EXPECT_EQ(count("POST", "/v1/auth/refresh"), c.refresh_requests);
        // Tokens are sealed afresh on every write, so any write changes the bytes.
        EXPECT_EQ(file_bytes() != bytes_before, c.file_written);
        auto after = load_all_creds(creds_path());
        ASSERT_TRUE(after && after->session && after->device);
        EXPECT_EQ(after->device, before->device);
        if (c.outcome == O::Saved || c.outcome == O::Unchanged) {
            ASSERT_TRUE(pass.profile);
            EXPECT_EQ(pass.profile->streak.current_days, 9u);
            EXPECT_EQ(after->session->handle, "owl");
            EXPECT_TRUE(after->session->wall_rest_opt_in);
            EXPECT_EQ(after->session->streak_current_days, 9u);
            EXPECT_EQ(after->session->last_fall_id, "f9");
        } else {
            EXPECT_EQ(after->session, before->session);
            EXPECT_TRUE(pass.error);
        }
        EXPECT_EQ(after->session->session_jwt != account.session.session_jwt, c.token_renewed);
        if (c.token_renewed) {
            auto owner = peer->store().account_for_session(after->session->session_jwt);
            EXPECT_TRUE(owner && *owner == account.account_id);
        }
    }
}

TEST_F(ProfileTest, DriverPassWithoutASessionAsksNothing) {
    EXPECT_EQ(refresh_profile(client, creds_path()).outcome, ProfilePassOutcome::NotSignedIn);
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(ProfileTest, SessionTokensThatCannotBeUnsealedAreNeverSent) {
    link();
    const std::string stored = file_bytes();
    const auto key = dw::test::key_dir() / "dpapi-user.key";
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
    const ProfilePass pass = refresh_profile(client, creds_path());
    auto saved = save_wall_rest_opt_in_task(dir.path(), true);
    ASSERT_EQ(::chmod(key.c_str(), 0600), 0);

    EXPECT_EQ(pass.outcome, ProfilePassOutcome::Skipped);
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), StartsWith("a token in credentials.json cannot be unsealed: the key file "));
    EXPECT_TRUE(peer->requests().empty());
    EXPECT_EQ(file_bytes(), stored);
}

TEST_F(ProfileTest, OptInSaveOutcomes) {
    struct Case {
        const char* name;
        bool signed_in;
        bool empty_refresh_token;
        bool unreachable;
        std::vector<std::pair<int, std::string>> patch_replies;  // scripted; then the peer's own
        std::optional<int> refresh_reply;
        bool ask;
        std::optional<std::string> error;  // prefix of the error text; none: success
        std::size_t patches;
        std::size_t refreshes;
        bool stored_opt_in;  // the session part's value afterwards
        bool token_renewed;
    };
    const Case cases[] = {
        {"accepted", true, false, false, {}, {}, true, {}, 1, 0, true, false},
        {"the server's answer is stored", true, false, false, {{200, R"({"wall_rest_opt_in":false})"}}, {}, true, {}, 1,
         0, false, false},
        {"missing answer reads as false", true, false, false, {{200, "{}"}}, {}, true, {}, 1, 0, false, false},
        {"401, refresh, accepted", true, false, false, {{401, ""}}, {}, true, {}, 2, 1, true, true},
        {"401, refused refresh", true, false, false, {{401, ""}}, 401, true,
         "Session expired -- sign in again on the website.", 1, 1, false, false},
        {"401, failing refresh", true, false, false, {{401, ""}}, 500, true,
         "Session expired -- sign in again on the website.", 1, 1, false, false},
        {"401 twice", true, false, false, {{401, ""}, {401, ""}}, {}, true, "Failed to save Dazu ra Zivo setting (HTTP 401)",
         2, 1, false, false},
        {"401 with an empty refresh token", true, true, false, {{401, ""}}, {}, true,
         "Failed to save Dazu ra Zivo setting (HTTP 401)", 1, 0, false, false},
        {"server error", true, false, false, {{500, "boom"}}, {}, true, "Failed to save Dazu ra Zivo setting (HTTP 500)",
         1, 0, false, false},
        {"answer that is not the record", true, false, false, {{200, R"({"wall_rest_opt_in":null})"}}, {}, true,
         "Failed to parse response: error decoding response body: ", 1, 0, false, false},
        {"unreachable server", true, false, true, {}, {}, true, "Failed to reach server: ", 0, 0, false, false},
        {"not signed in", false, false, false, {}, {}, true, "Not signed in", 0, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        peer->clear_faults();
        ASSERT_TRUE(delete_credentials(creds_path()));
        testpeer::LinkedAccount account;
        if (c.signed_in) account = link({}, c.empty_refresh_token);
        if (c.unreachable) {
            auto stored = load_all_creds(creds_path());
            stored->session->base_url = dw::test::unreachable_base_url();
            ASSERT_TRUE(save_all_creds(creds_path(), *stored));
        }
        for (const auto& [status, body] : c.patch_replies) script("PATCH", "/v1/me/settings", status, body);
        if (c.refresh_reply) script("POST", "/v1/auth/refresh", *c.refresh_reply, "{}");
        const auto before = load_all_creds(creds_path());

        auto saved = save_wall_rest_opt_in_task(dir.path(), c.ask);

        if (c.error) {
            ASSERT_FALSE(saved);
            EXPECT_THAT(saved.error(), StartsWith(*c.error));
            EXPECT_EQ(load_all_creds(creds_path()), before) << "a failed save leaves the file as it was";
        } else {
            EXPECT_TRUE(saved) << saved.error();
        }
        const auto patches = peer->requests_to("PATCH", "/v1/me/settings");
        EXPECT_EQ(patches.size(), c.patches);
        EXPECT_EQ(count("POST", "/v1/auth/refresh"), c.refreshes);
        for (const auto& p : patches) EXPECT_EQ(p.body, R"({"wall_rest_opt_in":true,"wall_blotter_opt_in":null})");
        if (!c.signed_in) {
            EXPECT_TRUE(peer->requests().empty());
            continue;
        }
        auto after = load_all_creds(creds_path());
        ASSERT_TRUE(after && after->session && after->device);
        EXPECT_EQ(after->session->wall_rest_opt_in, c.stored_opt_in);
        EXPECT_EQ(after->device, before->device);
        EXPECT_EQ(after->session->session_jwt != account.session.session_jwt, c.token_renewed);
        if (c.token_renewed) {
            ASSERT_EQ(patches.size(), 2u);
            EXPECT_EQ(patches[1].header("Authorization"), "Bearer " + after->session->session_jwt);
        }
        if (!c.error && c.patch_replies.empty()) {
            auto profile = peer->store().profile(account.account_id);
            EXPECT_TRUE(profile && *profile && (**profile).wall_rest_opt_in) << "the peer stored the opt-in";
        }
    }
}

// A renewal still waiting for its answer when the user signs out (and perhaps pairs the
// computer with another account): what it brings back belongs to the old session and is
// dropped, so credentials.json never holds one account's session beside another's device.
TEST_F(ProfileTest, ARenewalThatRacesASignOutDropsItsResult) {
    const struct {
        const char* name;
        bool profile_pass;  // else the opt-in save
        bool paired_again;  // after the sign-out, before the renewal's answer
    } cases[] = {
        {"profile pass, signed out", true, false},
        {"profile pass, signed out and paired with another account", true, true},
        {"opt-in save, signed out", false, false},
        {"opt-in save, signed out and paired with another account", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        peer->clear_faults();
        ASSERT_TRUE(delete_credentials(creds_path()));
        link({"old-owl", false, 40, std::nullopt});
        const auto other = peer->create_linked_account({"new-owl", false, 2, std::nullopt});
        ASSERT_TRUE(other) << other.error();
        StoredAllCreds new_pairing;
        new_pairing.session.emplace();
        new_pairing.session->session_jwt = other->session.session_jwt;
        new_pairing.session->refresh_token = other->session.refresh_token;
        new_pairing.session->base_url = peer->base_url();
        new_pairing.session->handle = "new-owl";
        new_pairing.session->streak_current_days = 2;
        new_pairing.device.emplace();
        new_pairing.device->device_id = other->device.device_id;
        new_pairing.device->device_token = other->device.device_token;
        new_pairing.device->base_url = peer->base_url();

        // The old session's token has expired; while its refresh is on the way, the user
        // signs out, as sign_out does, and a pairing writes its two parts.
        script(c.profile_pass ? "GET" : "PATCH", c.profile_pass ? "/v1/me" : "/v1/me/settings", 401);
        testpeer::Fault refresh = fault("POST", "/v1/auth/refresh", 0);
        refresh.meanwhile = [&] {
            EXPECT_TRUE(delete_credentials(creds_path()));
            if (!c.paired_again) return;
            EXPECT_TRUE(update_all_creds(creds_path(), [&](StoredAllCreds& all) { all.session = new_pairing.session; }));
            EXPECT_TRUE(update_all_creds(creds_path(), [&](StoredAllCreds& all) { all.device = new_pairing.device; }));
        };
        peer->script_fault(std::move(refresh));

        if (c.profile_pass) {
            const ProfilePass pass = refresh_profile(client, creds_path());
            EXPECT_EQ(pass.outcome, ProfilePassOutcome::Skipped);
            EXPECT_FALSE(pass.profile) << "the old account's streak is not shown";
        } else {
            auto saved = save_wall_rest_opt_in_task(dir.path(), true);
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(),
                      std::string("Failed to save session: ") + (c.paired_again ? kSessionChanged : kNoStoredSession));
        }
        // The renewal did happen: the old session was renewed and used once more.
        EXPECT_EQ(count("POST", "/v1/auth/refresh"), 1u);
        if (c.paired_again) {
            EXPECT_EQ(load_all_creds(creds_path()), new_pairing);
        } else {
            EXPECT_FALSE(std::filesystem::exists(creds_path()));
        }
    }
}
