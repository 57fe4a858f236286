// The peer's device-upload and account-settings endpoints: what they refuse, and their
// control operations over HTTP.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "desktop/server/http_client.hpp"
#include "desktop/server/request.hpp"
#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/testpeer/support/peer_http.hpp"

using namespace dw;
using namespace dw::testpeer;
using ::testing::HasSubstr;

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

constexpr const char* kEventId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kEvent =
    R"({"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","seq":3,"occurred_at":"2026-12-16T02:00:00+00:00","local_tz":"UTC","type":"violation","payload":{"b":1,"a":2}})";

// One event upload row as the client writes it, with `change` applied to its fields.
std::string event_row(std::int64_t seq, const std::function<void(nlohmann::ordered_json&)>& change = {}) {
    nlohmann::ordered_json row{{"event_id", fmt::format("0f8fad5b-d9cb-469f-a165-{:012x}", seq)},
                               {"seq", seq},
                               {"occurred_at", "2026-12-16T02:00:00.250+00:00"},
                               {"local_tz", "Europe/Berlin"},
                               {"type", "violation"},
                               {"payload", {{"app", "code.exe"}}}};
    if (change) change(row);
    return row.dump();
}

std::string usage_row(const std::function<void(nlohmann::ordered_json&)>& change = {}) {
    nlohmann::ordered_json row{{"hour_start_utc", "2026-12-16T02:00:00Z"},
                               {"bundle_id", "code.exe"},
                               {"local_tz", "Europe/Berlin"},
                               {"active_seconds", 60},
                               {"display_name", "Visual Studio Code"}};
    if (change) change(row);
    return row.dump();
}

std::string array_of(const std::vector<std::string>& rows) {
    std::string out = "[";
    for (const auto& r : rows) out += (out.size() > 1 ? "," : "") + r;
    return out + "]";
}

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
        {HttpMethod::Post, events(), array_of({event_row(4, [](auto& r) { r.erase("payload"); })}), 400},
        {HttpMethod::Post, events(), array_of({event_row(4, [](auto& r) { r["seq"] = -4; })}), 400},
        {HttpMethod::Post, events(), array_of({event_row(4, [](auto& r) { r["occurred_at"] = "tonight"; })}), 400},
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

// The peer refuses what the client never sends, as the real server would.
TEST_F(SyncRoutesTest, RequestsOutsideTheClientsRulesAreRefused) {
    const std::string device = account.device.device_token;
    const std::string session = account.session.session_jwt;
    std::vector<std::string> hundred, hundred_and_one, two_hundred_one;
    for (int i = 1; i <= 101; ++i) (i <= 100 ? hundred : hundred_and_one).push_back(event_row(i));
    hundred_and_one.insert(hundred_and_one.begin(), hundred.begin(), hundred.end());
    for (int i = 0; i < 201; ++i) two_hundred_one.push_back(usage_row());
    auto field = [](const char* key, nlohmann::ordered_json value) {
        return [key, value](nlohmann::ordered_json& r) { r[key] = value; };
    };
    const std::string start_ok = R"({"platform":"windows","device_name":"Desk","app_version":"0.1.7"})";
    struct Case {
        const char* name;
        HttpMethod method;
        std::string path;
        std::string body;
        std::optional<std::string> token;
        int status;
        std::string message;  // part of the refusal's text
    };
    const Case cases[] = {
        {"a full batch", HttpMethod::Post, events(), array_of(hundred), device, 200, ""},
        {"more than a batch", HttpMethod::Post, events(), array_of(hundred_and_one), device, 400, "at most 100 events"},
        {"seq going down", HttpMethod::Post, events(), array_of({event_row(8), event_row(7)}), device, 400,
         "ascending seq"},
        {"seq twice", HttpMethod::Post, events(), array_of({event_row(9), event_row(9, field("event_id", kEventId))}),
         device, 400, "ascending seq"},
        {"event id not a UUID", HttpMethod::Post, events(), array_of({event_row(10, field("event_id", "e1"))}), device,
         400, "a version-4 UUID"},
        {"event id of another version", HttpMethod::Post, events(),
         array_of({event_row(10, field("event_id", "0f8fad5b-d9cb-169f-a165-70867728950e"))}), device, 400,
         "a version-4 UUID"},
        {"instant in Z", HttpMethod::Post, events(),
         array_of({event_row(10, field("occurred_at", "2026-12-16T02:00:00Z"))}), device, 400, "+00:00"},
        {"instant in another zone", HttpMethod::Post, events(),
         array_of({event_row(10, field("occurred_at", "2026-12-16T03:00:00+01:00"))}), device, 400, "+00:00"},
        {"needless fraction digits", HttpMethod::Post, events(),
         array_of({event_row(10, field("occurred_at", "2026-12-16T02:00:00.000+00:00"))}), device, 400, "+00:00"},
        {"two fraction digits", HttpMethod::Post, events(),
         array_of({event_row(10, field("occurred_at", "2026-12-16T02:00:00.25+00:00"))}), device, 400, "+00:00"},
        {"payload not an object", HttpMethod::Post, events(), array_of({event_row(10, field("payload", "{}"))}), device,
         400, "a payload object"},
        {"unknown zone", HttpMethod::Post, events(), array_of({event_row(10, field("local_tz", "Mars/Olympus"))}),
         device, 400, "IANA"},
        {"no type", HttpMethod::Post, events(), array_of({event_row(10, field("type", ""))}), device, 400,
         "non-empty"},
        {"usage batch", HttpMethod::Post, usage(), array_of({usage_row()}), device, 200, ""},
        {"more than a usage batch", HttpMethod::Post, usage(), array_of(two_hundred_one), device, 400,
         "at most 200 usage rows"},
        {"hour with an offset", HttpMethod::Post, usage(),
         array_of({usage_row(field("hour_start_utc", "2026-12-16T02:00:00+00:00"))}), device, 400, "whole seconds, Z"},
        {"hour with a fraction", HttpMethod::Post, usage(),
         array_of({usage_row(field("hour_start_utc", "2026-12-16T02:00:00.000Z"))}), device, 400, "whole seconds, Z"},
        {"null display name", HttpMethod::Post, usage(), array_of({usage_row(field("display_name", nullptr))}), device,
         400, "a string"},
        {"no application", HttpMethod::Post, usage(), array_of({usage_row(field("bundle_id", ""))}), device, 400,
         "non-empty"},
        {"pair start", HttpMethod::Post, "/v1/pair/start", start_ok, std::nullopt, 200, ""},
        {"another platform", HttpMethod::Post, "/v1/pair/start",
         R"({"platform":"linux","device_name":"Desk","app_version":"0.1.7"})", std::nullopt, 400, "platform"},
        {"device name too long", HttpMethod::Post, "/v1/pair/start",
         R"({"platform":"windows","device_name":")" + std::string(81, 'n') + R"(","app_version":"0.1.7"})",
         std::nullopt, 400, "Invalid device name"},
        {"blank device name", HttpMethod::Post, "/v1/pair/start",
         R"({"platform":"windows","device_name":" ","app_version":"0.1.7"})", std::nullopt, 400,
         "Invalid device name"},
        {"empty refresh token", HttpMethod::Post, "/v1/auth/refresh", R"({"refresh_token":""})", std::nullopt, 400,
         "a refresh token"},
        {"settings without a zone", HttpMethod::Get, "/v1/me/account-settings", "", session, 400, "tz"},
        {"settings with a zone", HttpMethod::Get, "/v1/me/account-settings?tz=Europe%2FBerlin", "", session, 200, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = c.body.empty() ? send(c.method, c.path, std::nullopt, c.token) : send(c.method, c.path, c.body, c.token);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (!c.message.empty()) {
            EXPECT_THAT(nlohmann::json::parse(reply.body).value("error", ""), HasSubstr(c.message));
        }
    }

    // Bodies are JSON only when they say so.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded", ""}) {
        SCOPED_TRACE(type);
        auto req = api_request(HttpMethod::Post, peer->base_url(), "/v1/pair/start");
        if (*type) req.headers.push_back({"Content-Type", type});
        req.body = start_ok;
        auto reply = client.send(req);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_THAT(reply->body, HasSubstr("Content-Type must be application/json"));
    }
    auto req = api_request(HttpMethod::Post, peer->base_url(), "/v1/pair/start");
    req.headers.push_back({"Content-Type", "Application/JSON; charset=utf-8"});
    req.body = start_ok;
    EXPECT_EQ(client.send(req)->status, 200);
}

TEST_F(SyncRoutesTest, ControlOverHttp) {
    const std::string token = account.device.device_token;
    ASSERT_EQ(send_as(token, HttpMethod::Post, events(), std::string("[") + kEvent + "]").status, 200);
    auto listed = nlohmann::json::parse(control(HttpMethod::Get, "/devices/" + account.device.device_id + "/events").body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("event_id"), kEventId);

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
