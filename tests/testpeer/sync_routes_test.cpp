// The peer's device-upload and account-settings endpoints: what they refuse, and their
// control operations over HTTP.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/server/http_client.hpp"
#include "desktop/server/request.hpp"
#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/testpeer/support/peer_http.hpp"

using namespace dw;
using namespace dw::testpeer;

namespace {

class SyncRoutesTest : public test::PeerHttpTest {
protected:
    LinkedAccount account = *peer->create_linked_account();

    HttpReply send_as(const std::string& token, HttpMethod method, const std::string& path,
                      std::optional<std::string> body = {}) {
        return send(method, path, std::move(body), token);
    }
    std::string events() const { return "/v1/devices/" + account.device.device_id + "/events"; }
    std::string usage() const { return "/v1/devices/" + account.device.device_id + "/usage"; }
    std::string accounts() const { return "/accounts/" + std::to_string(account.account_id); }
};

constexpr const char* kEvent =
    R"({"event_id":"e1","seq":3,"occurred_at":"2026-12-16T02:00:00+00:00","local_tz":"UTC","type":"violation","payload":{"b":1,"a":2}})";

}  // namespace

TEST_F(SyncRoutesTest, DeviceCallsRefuseMalformedBodies) {
    const std::string token = account.device.device_token;
    struct Case {
        HttpMethod method;
        std::string path;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {HttpMethod::Post, events(), std::string("[") + kEvent + "]", 200},
        {HttpMethod::Post, events(), "[]", 200},
        {HttpMethod::Post, events(), kEvent, 400},
        {HttpMethod::Post, events(), R"([{"event_id":"e2","seq":4}])", 400},
        {HttpMethod::Post, events(),
         R"([{"event_id":"e2","seq":-4,"occurred_at":"2026-12-16T02:00:00Z","local_tz":"UTC","type":"x","payload":{}}])", 400},
        {HttpMethod::Post, events(),
         R"([{"event_id":"e2","seq":4,"occurred_at":"tonight","local_tz":"UTC","type":"x","payload":{}}])", 400},
        {HttpMethod::Post, usage(),
         R"([{"hour_start_utc":"2026-12-16T02:00:00Z","bundle_id":"code.exe","local_tz":"UTC","active_seconds":60}])", 200},
        {HttpMethod::Post, usage(),
         R"([{"hour_start_utc":"2026-12-16T02:30:00Z","bundle_id":"code.exe","local_tz":"UTC","active_seconds":60}])", 400},
        {HttpMethod::Post, usage(),
         R"([{"hour_start_utc":"2026-12-16T02:00:00Z","bundle_id":"code.exe","local_tz":"UTC","active_seconds":3601}])", 400},
        {HttpMethod::Patch, "/v1/devices/me", R"({"device_name":"Desk","app_version":"0.1.7"})", 204},
        {HttpMethod::Patch, "/v1/devices/me", R"({"device_name":"   ","app_version":"0.1.7"})", 400},
        {HttpMethod::Patch, "/v1/devices/me", R"({"device_name":")" + std::string(81, 'n') + R"(","app_version":"0.1.7"})", 400},
        {HttpMethod::Patch, "/v1/devices/me", R"({"device_name":"Desk"})", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto reply = send_as(token, c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
    }
    auto stored = uploaded_events(peer->store(), account.device.device_id);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ((*stored)[0].payload, R"({"a":2,"b":1})");
    EXPECT_EQ(send_as("dwd_wrong", HttpMethod::Post, events(), "[]").status, 401);
}

TEST_F(SyncRoutesTest, ControlOverHttp) {
    const std::string token = account.device.device_token;
    ASSERT_EQ(send_as(token, HttpMethod::Post, events(), std::string("[") + kEvent + "]").status, 200);
    auto listed = nlohmann::json::parse(control(HttpMethod::Get, "/devices/" + account.device.device_id + "/events").body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("event_id"), "e1");

    // The usage switch.
    EXPECT_EQ(control(HttpMethod::Put, accounts() + "/usage-upload", R"({"enabled":false})").status, 204);
    EXPECT_EQ(send_as(token, HttpMethod::Post, usage(), "[]").status, 404);
    EXPECT_EQ(control(HttpMethod::Put, accounts() + "/usage-upload", R"({"enabled":true})").status, 204);
    EXPECT_EQ(send_as(token, HttpMethod::Post, usage(), "[]").status, 200);
    EXPECT_EQ(control(HttpMethod::Put, "/accounts/999/usage-upload", R"({"enabled":true})").status, 404);

    // The settings lock.
    const std::string jwt = account.session.session_jwt;
    const std::string push =
        R"({"base_version":0,"settings":{"schedule":{"default_window":{"start":"21:00","end":"06:00"}},)"
        R"("grace_seconds":300,"strict_mode":false,"mode":"Public"}})";
    EXPECT_EQ(control(HttpMethod::Put, accounts() + "/account-settings/lock", R"({"locked_until":"2200-01-01T00:00:00Z"})").status,
              204);
    auto locked = send_as(jwt, HttpMethod::Put, "/v1/me/account-settings", push);
    EXPECT_EQ(locked.status, 423);
    EXPECT_EQ(nlohmann::json::parse(locked.body).at("locked_until"), "2200-01-01T00:00:00Z");
    EXPECT_EQ(control(HttpMethod::Put, accounts() + "/account-settings/lock", R"({"locked_until":"later"})").status, 400);
    EXPECT_EQ(control(HttpMethod::Delete, accounts() + "/account-settings/lock").status, 204);
    EXPECT_EQ(send_as(jwt, HttpMethod::Put, "/v1/me/account-settings", push).status, 200);
    EXPECT_EQ(send_as(jwt, HttpMethod::Put, "/v1/me/account-settings", push).status, 409);
    EXPECT_EQ(send_as(jwt, HttpMethod::Get, "/v1/me/account-settings?tz=Nowhere%2FAtAll").status, 400);
}
