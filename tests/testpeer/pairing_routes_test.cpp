// The peer's pairing, profile, catalog and device-removal endpoints over loopback HTTP, as
// a browser and a local run's control tool use them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/catalog.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/request.hpp"
#include "testpeer/catalog_control.hpp"
#include "testpeer/pairing_control.hpp"
#include "testpeer/peer.hpp"
#include "tests/testpeer/support/peer_http.hpp"

using namespace dw;
using namespace dw::testpeer;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class PeerEndpoints : public test::PeerHttpTest {
protected:
    nlohmann::json start(const std::string& device_name = "Desk") {
        auto body = nlohmann::json{{"platform", "windows"}, {"device_name", device_name}, {"app_version", "1.0.0"}};
        auto reply = send(HttpMethod::Post, "/v1/pair/start", body.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return nlohmann::json::parse(reply.body, nullptr, false);
    }
    nlohmann::json poll(const nlohmann::json& started) {
        auto reply = send(HttpMethod::Get, "/v1/pair/poll", {}, started.at("poll_token").get<std::string>());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return nlohmann::json::parse(reply.body, nullptr, false);
    }
    // Path and query of a pair_url, which points at this peer.
    std::string path_of(const std::string& url) const { return url.substr(peer->base_url().size()); }
};

}  // namespace

TEST_F(PeerEndpoints, PairingIsPendingUntilApprovedInTheBrowserThenHandedOverOnce) {
    auto started = start("<Desk & \"Co\">");
    const std::string url = started.at("pair_url");
    ASSERT_EQ(url.rfind(peer->base_url() + "/pair/", 0), 0u) << url;
    EXPECT_EQ(pairing_code_from_url(url), started.at("code").get<std::string>());
    EXPECT_EQ(started.at("poll_interval_secs"), 2);
    EXPECT_EQ(poll(started).at("status"), "pending");

    auto page = send(HttpMethod::Get, path_of(url));
    ASSERT_EQ(page.status, 200);
    EXPECT_THAT(page.body, HasSubstr("&lt;Desk &amp; &quot;Co&quot;&gt;"));
    EXPECT_THAT(page.body, Not(HasSubstr("<Desk")));
    EXPECT_THAT(page.body, HasSubstr("<button type=\"submit\">Approve</button>"));

    // What the browser sends when the button is pressed with the account field left blank.
    auto req = api_request(HttpMethod::Post, peer->base_url(), path_of(url) + "/approve");
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.body = "account_id=";
    auto approved = client.send(req);
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->status, 200) << approved->body;
    EXPECT_THAT(send(HttpMethod::Get, path_of(url)).body, Not(HasSubstr("Approve</button>")));

    auto handed = poll(started);
    EXPECT_EQ(handed.at("status"), "approved");
    const std::string jwt = handed.at("session_jwt");
    EXPECT_EQ(send(HttpMethod::Get, "/v1/me", {}, jwt).status, 200);
    auto device = peer->store().device_for_token(handed.at("device_token").get<std::string>());
    ASSERT_TRUE(device && *device);
    EXPECT_EQ((**device).info.name, "<Desk & \"Co\">");
    EXPECT_FALSE(handed.at("refresh_token").get<std::string>().empty());

    auto later = poll(started);
    EXPECT_EQ(later.at("status"), "claimed");
    EXPECT_TRUE(later.at("device_token").is_null());
    EXPECT_EQ(send(HttpMethod::Get, "/v1/pair/poll", {}, "not-a-poll-token").status, 401);
    EXPECT_EQ(send(HttpMethod::Post, "/v1/pair/start", R"({"platform":"windows"})").status, 400);
}

TEST_F(PeerEndpoints, PairingsExpireAfterTheirTimeOrWhenTold) {
    ASSERT_TRUE(set_pairing_settings(peer->store(), {.poll_interval_secs = 0, .ttl_secs = 0}));
    auto started = start();
    EXPECT_EQ(started.at("poll_interval_secs"), 0);
    EXPECT_EQ(poll(started).at("status"), "expired");
    EXPECT_FALSE(*approve_pending_pairing(peer->store(), started.at("code").get<std::string>()));

    EXPECT_EQ(control(HttpMethod::Put, "/pairing-settings", R"({"poll_interval_secs":5,"ttl_secs":900})").status, 204);
    EXPECT_EQ(*pairing_settings(peer->store()), (PairingSettings{5, 900}));
    auto second = start();
    const std::string code = second.at("code");
    EXPECT_EQ(control(HttpMethod::Post, "/pairings/" + code + "/expire").status, 204);
    EXPECT_EQ(poll(second).at("status"), "expired");
    EXPECT_EQ(control(HttpMethod::Post, "/pairings/" + code + "/expire").status, 404);
}

TEST_F(PeerEndpoints, ControlApprovesForAGivenOrNewAccount) {
    auto account = peer->create_linked_account({"amy", false, 4, std::nullopt});
    ASSERT_TRUE(account);
    auto first = start();
    auto approved = control(HttpMethod::Post, "/pairings/" + first.at("code").get<std::string>() + "/approve",
                            R"({"account_id":)" + std::to_string(account->account_id) + "}");
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(nlohmann::json::parse(approved.body).at("account_id"), account->account_id);
    auto handed = poll(first);
    auto owner = peer->store().account_for_session(handed.at("session_jwt").get<std::string>());
    EXPECT_TRUE(owner && *owner == account->account_id);

    auto second = start();
    auto fresh = control(HttpMethod::Post, "/pairings/" + second.at("code").get<std::string>() + "/approve",
                         R"({"handle":"owl","streak_current_days":30})");
    ASSERT_EQ(fresh.status, 200) << fresh.body;
    const AccountId created = nlohmann::json::parse(fresh.body).at("account_id");
    EXPECT_NE(created, account->account_id);
    EXPECT_EQ((**peer->store().profile(created)).handle, "owl");
    EXPECT_EQ(control(HttpMethod::Post, "/pairings/nope/approve").status, 404);
    EXPECT_FALSE(approve_pending_pairing(peer->store(), start().at("code").get<std::string>(), AccountId{999}));
}

TEST_F(PeerEndpoints, ProfileAndOptIn) {
    auto account = peer->create_linked_account({"amy", false, 4, LatestFall{"f1", "2026-12-01T22:00:00Z"}});
    ASSERT_TRUE(account);
    const std::string jwt = account->session.session_jwt;
    auto me = send(HttpMethod::Get, "/v1/me", {}, jwt);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body, R"({"handle":"amy","wall_rest_opt_in":false,"streak":{"current_days":4},)"
                       R"("latest_fall":{"id":"f1","occurred_at":"2026-12-01T22:00:00Z"}})");
    EXPECT_EQ(send(HttpMethod::Get, "/v1/me", {}, "wrong").status, 401);

    auto patched = send(HttpMethod::Patch, "/v1/me/settings", R"({"wall_rest_opt_in":true,"wall_blotter_opt_in":null})", jwt);
    EXPECT_EQ(patched.status, 200);
    EXPECT_EQ(patched.body, R"({"wall_rest_opt_in":true})");
    auto unchanged = send(HttpMethod::Patch, "/v1/me/settings", R"({"wall_rest_opt_in":null})", jwt);
    EXPECT_EQ(unchanged.body, R"({"wall_rest_opt_in":true})");
    EXPECT_EQ(send(HttpMethod::Patch, "/v1/me/settings", R"({"wall_rest_opt_in":"yes"})", jwt).status, 400);
    EXPECT_EQ(send(HttpMethod::Patch, "/v1/me/settings", R"({"wall_rest_opt_in":true})", "wrong").status, 401);
    EXPECT_TRUE((**peer->store().profile(account->account_id)).wall_rest_opt_in);
}

TEST_F(PeerEndpoints, CatalogFixtureCanBeReplacedAndRestored) {
    EXPECT_EQ(send(HttpMethod::Get, "/v1/watched-apps/catalog").body, std::string(dw::embedded_catalog_json()));
    EXPECT_EQ(control(HttpMethod::Put, "/catalog", R"({"version":9,"apps":[]})").status, 204);
    auto served = send(HttpMethod::Get, "/v1/watched-apps/catalog");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, R"({"version":9,"apps":[]})");
    ASSERT_TRUE(set_catalog_body(peer->store(), "not json"));
    EXPECT_EQ(send(HttpMethod::Get, "/v1/watched-apps/catalog").body, "not json");
    EXPECT_EQ(control(HttpMethod::Delete, "/catalog").status, 204);
    EXPECT_EQ(*catalog_body(peer->store()), dw::embedded_catalog_json());
}

TEST_F(PeerEndpoints, DeviceRemovalRevokesOnlyTheAccountsOwnDevice) {
    auto mine = peer->create_linked_account();
    auto theirs = peer->create_linked_account();
    ASSERT_TRUE(mine && theirs);
    const std::string jwt = mine->session.session_jwt;
    EXPECT_EQ(send(HttpMethod::Delete, "/v1/me/devices/" + theirs->device.device_id, {}, jwt).status, 404);
    EXPECT_EQ(send(HttpMethod::Delete, "/v1/me/devices/" + mine->device.device_id, {}, "wrong").status, 401);
    EXPECT_EQ(send(HttpMethod::Delete, "/v1/me/devices/" + mine->device.device_id, {}, jwt).status, 204);
    EXPECT_EQ(send(HttpMethod::Delete, "/v1/me/devices/" + mine->device.device_id, {}, jwt).status, 404);
    auto revoked = peer->store().device_for_token(mine->device.device_token);
    EXPECT_TRUE(revoked && !*revoked);
    auto kept = peer->store().device_for_token(theirs->device.device_token);
    EXPECT_TRUE(kept && *kept);
}
