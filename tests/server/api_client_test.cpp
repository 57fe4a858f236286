// The request and reply layer against the test peer over loopback HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "desktop/server/session.hpp"
#include "tests/server/support/closed_port.hpp"
#include "tests/server/support/peer_fixture.hpp"

using namespace dw;
using dw::test::PeerTest;

namespace {

std::set<std::string> header_names(const testpeer::RecordedRequest& r) {
    std::set<std::string> out;
    for (const auto& h : r.headers) out.insert(h.first);
    return out;
}

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

using ApiClientTest = PeerTest;

// The refresh call stands for every call that decodes a record: each reply shape gives
// the result the common rules name.
TEST_F(ApiClientTest, RepliesAreClassifiedIntoResultsAndErrors) {
    struct Case {
        const char* name;
        int status;                 // 0: the peer's real reply
        std::string body;
        std::optional<std::string> token;       // expected success value
        std::optional<std::uint16_t> server;    // expected SyncError::Server status
        std::string server_body;
        const char* http_prefix = nullptr;      // expected SyncError::Http text prefix
    };
    const Case cases[] = {
        {"extra key ignored", 200, R"({"session_jwt":"abc","expires_in":3600})", "abc", {}, ""},
        {"array form", 200, R"(["abc"])", "abc", {}, ""},
        {"not JSON", 200, "<html>oops</html>", {}, {}, "", "error decoding response body: "},
        {"empty 2xx body", 200, "", {}, {}, "", "error decoding response body: "},
        {"missing key", 200, R"({"token":"abc"})", {}, {}, "", "error decoding response body: missing field `session_jwt`"},
        {"duplicate key", 200, R"({"session_jwt":"a","session_jwt":"b"})", {}, {}, "",
         "error decoding response body: duplicate field `session_jwt`"},
        {"wrong type", 200, R"({"session_jwt":42})", {}, {}, "", "error decoding response body: invalid type"},
        {"trailing text", 201, R"({"session_jwt":"a"} x)", {}, {}, "", "error decoding response body: trailing"},
        {"500 with empty body", 500, "", {}, 500, ""},
        {"401 with a body", 401, R"({"error":"revoked"})", {}, 401, R"({"error":"revoked"})"},
        {"ill-formed UTF-8 replaced", 502, "bad \xFF byte", {}, 502, "bad \xEF\xBF\xBD byte"},
        {"redirect not followed", 302, "", {}, 302, ""},
        // A token goes into the Authorization header of every later call.
        {"a line break in the token", 200, R"({"session_jwt":"dws_evil\r\nX-Injected: yes"})", {}, {}, "",
         "error decoding response body: invalid value: a string with characters no token holds"},
        {"a NUL in the token", 200, R"({"session_jwt":"dws\u0000x"})", {}, {}, "",
         "error decoding response body: invalid value: a string with characters no token holds"},
        {"a space in the token", 200, R"({"session_jwt":"dws x"})", {}, {}, "",
         "error decoding response body: invalid value: a string with characters no token holds"},
        {"a non-ASCII token", 200, R"({"session_jwt":"dws\u00e9"})", {}, {}, "",
         "error decoding response body: invalid value: a string with characters no token holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = fault("POST", "/v1/auth/refresh", c.status, c.body);
        if (c.status == 302) f.headers = {{"Location", peer->base_url() + "/v1/auth/refresh"}};
        peer->script_fault(f);
        auto r = refresh_session(client, peer->base_url(), "whatever");
        if (c.token) {
            ASSERT_TRUE(r) << fmt_sync_error(r.error());
            EXPECT_EQ(*r, *c.token);
        } else if (c.server) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), SyncError(SyncError::Server{c.server_body, *c.server}));
        } else {
            ASSERT_FALSE(r);
            const auto* http = r.error().get_if<SyncError::Http>();
            ASSERT_NE(http, nullptr) << fmt_sync_error(r.error());
            EXPECT_TRUE(starts_with(http->message, c.http_prefix)) << http->message;
            EXPECT_EQ(http->kind, HttpFailureKind::Body);
        }
    }
    EXPECT_EQ(peer->requests_to("POST", "/v1/auth/refresh").size(), std::size(cases));
}

TEST_F(ApiClientTest, RealRefreshGivesASessionTokenTheServerAccepts) {
    auto account = linked();
    auto token = refresh_session(client, peer->base_url(), account.session.refresh_token);
    ASSERT_TRUE(token) << fmt_sync_error(token.error());
    EXPECT_NE(*token, account.session.session_jwt);
    auto owner = peer->store().account_for_session(*token);
    ASSERT_TRUE(owner);
    EXPECT_EQ(*owner, account.account_id);

    ASSERT_TRUE(*peer->revoke_refresh_token(account.session.refresh_token));
    auto refused = refresh_session(client, peer->base_url(), account.session.refresh_token);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is_status(401));
}

TEST_F(ApiClientTest, NoReplyIsAnHttpError) {
    struct Case {
        const char* name;
        std::string base_url;
        HttpFailureKind kind;
    };
    const Case cases[] = {
        {"refused port", test::unreachable_base_url(), HttpFailureKind::Connect},
        {"scheme other than http and https", "ftp://127.0.0.1:" + std::to_string(peer->port()), HttpFailureKind::Other},
        {"local file", "file:///dev/null", HttpFailureKind::Other},
        {"not a URL", "no scheme here", HttpFailureKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = refresh_session(client, c.base_url, "r");
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is<SyncError::Http>()) << fmt_sync_error(r.error());
        EXPECT_FALSE(r.error().get_if<SyncError::Http>()->message.empty());
        EXPECT_EQ(r.error().get_if<SyncError::Http>()->kind, c.kind);
    }
    EXPECT_TRUE(peer->requests().empty());
}

// The one test that waits for the real 4-second limit.
TEST_F(ApiClientTest, ReplySlowerThanTheTotalTimeoutIsAnHttpError) {
    auto slow = fault("POST", "/v1/auth/refresh", 200, R"({"session_jwt":"late"})");
    slow.delay = std::chrono::seconds(8);
    peer->script_fault(slow);
    const auto started = std::chrono::steady_clock::now();
    auto r = refresh_session(client, peer->base_url(), "r");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is<SyncError::Http>()) << fmt_sync_error(r.error());
    EXPECT_EQ(r.error().get_if<SyncError::Http>()->kind, HttpFailureKind::Timeout);
    // Gave up at the limit, well before the reply would have come.
    EXPECT_GE(waited, std::chrono::milliseconds(3500));
    EXPECT_LT(waited, std::chrono::milliseconds(7000));
}

TEST_F(ApiClientTest, ShortDelayWithinTheLimitStillGivesTheRealReply) {
    auto slow = fault("POST", "/v1/auth/refresh", 0);
    slow.delay = std::chrono::milliseconds(150);
    peer->script_fault(slow);
    auto account = linked();
    EXPECT_TRUE(refresh_session(client, peer->base_url(), account.session.refresh_token));
}

TEST_F(ApiClientTest, RefreshSendsExactlyItsBodyAndNoOtherHeaders) {
    ASSERT_FALSE(refresh_session(client, peer->base_url(), "rt-\"quoted\"/é"));
    auto log = peer->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/v1/auth/refresh");
    EXPECT_EQ(log[0].query, "");
    EXPECT_EQ(log[0].body, "{\"refresh_token\":\"rt-\\\"quoted\\\"/é\"}");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(header_names(log[0]), (std::set<std::string>{"Content-Length", "Content-Type", "Host"}));
}

TEST_F(ApiClientTest, BearerCallsCarryOneAuthorizationHeaderAndTheBaseUrlAsStored) {
    script("GET", "/v1/me", 200, "{}");
    auto get = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
    with_bearer(get, "tok.en");
    EXPECT_TRUE(request_no_record(client, get));

    // A trailing slash on the base URL is kept, and a caller's own content type wins.
    auto put = api_request(HttpMethod::Put, peer->base_url() + "/", "/v1/me/account-settings?tz=" + form_urlencode("Europe/Berlin"));
    put.headers.push_back({"Content-Type", "application/merge-patch+json"});
    with_json_body(put, json::Ordered{{"b", 1}, {"a", nullptr}});
    EXPECT_FALSE(request_no_record(client, put));

    auto log = peer->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer tok.en");
    EXPECT_EQ(header_names(log[0]), (std::set<std::string>{"Authorization", "Host"}));
    EXPECT_EQ(log[0].body, "");
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].path, "//v1/me/account-settings");
    EXPECT_EQ(log[1].query, "tz=Europe%2FBerlin");
    EXPECT_EQ(log[1].body, R"({"b":1,"a":null})");
    EXPECT_EQ(log[1].header("Content-Type"), "application/merge-patch+json");
    EXPECT_EQ(std::count_if(log[1].headers.begin(), log[1].headers.end(),
                            [](const auto& h) { return h.first == "Content-Type"; }),
              1);
}

// Whatever a token holds (an old or edited credentials.json), no header is ever built from
// text with a control character: the request is not sent at all.
TEST_F(ApiClientTest, AHeaderWithAControlCharacterIsNeverSent) {
    using namespace std::string_literals;
    const std::string tokens[] = {"dws_evil\r\nX-Injected: yes", "a\nb", "a\rb", "a\0b"s, "a\x7f", "a\x1b[2J"};
    for (const auto& token : tokens) {
        SCOPED_TRACE(token);
        auto get = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
        with_bearer(get, token);
        auto sent = request_no_record(client, get);
        ASSERT_FALSE(sent);
        const auto* http = sent.error().get_if<SyncError::Http>();
        ASSERT_NE(http, nullptr) << fmt_sync_error(sent.error());
        EXPECT_EQ(http->message, "request header Authorization holds a control character; not sent");
    }
    auto named = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
    named.headers.push_back({"X-A\r\nB", "v"});
    EXPECT_FALSE(request_no_record(client, named));
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(ApiClientTest, EveryMethodGoesOutAsItselfWithOrWithoutABody) {
    // The server API never sends a GET with a body (and the peer would not read one).
    const HttpMethod methods[] = {HttpMethod::Get, HttpMethod::Post, HttpMethod::Put, HttpMethod::Patch,
                                  HttpMethod::Delete};
    std::vector<std::pair<HttpMethod, bool>> sent;
    for (bool with_body : {false, true})
        for (auto m : methods) {
            if (with_body && m == HttpMethod::Get) continue;
            auto req = api_request(m, peer->base_url(), "/v1/x");
            if (with_body) with_json_body(req, std::string("{}"));
            auto reply = client.send(req);
            ASSERT_TRUE(reply) << method_name(m);
            EXPECT_EQ(reply->status, 404);
            sent.emplace_back(m, with_body);
        }
    auto log = peer->requests();
    ASSERT_EQ(log.size(), sent.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].method, method_name(sent[i].first));
        EXPECT_EQ(log[i].body, sent[i].second ? "{}" : "");
        // Body methods always state their length, even when it is zero.
        bool body_method = sent[i].first != HttpMethod::Get && sent[i].first != HttpMethod::Delete;
        if (body_method || sent[i].second) {
            EXPECT_EQ(log[i].header("Content-Length"), sent[i].second ? "2" : "0");
        }
    }
}

TEST_F(ApiClientTest, OversizedBodyCountsAsUnreadable) {
    const std::string huge(HttpClient::kMaxBodyBytes + 1, 'x');
    script("GET", "/big", 200, huge);
    script("GET", "/big", 503, huge);
    auto req = api_request(HttpMethod::Get, peer->base_url(), "/big");

    auto ok = client.send(req);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_TRUE(ok->body_error);
    auto decoded = decode_reply(*ok, read_refresh_token_response);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().is<SyncError::Http>());

    auto failed = request_no_record(client, req);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), SyncError(SyncError::Server{"", 503}));
}

TEST_F(ApiClientTest, OneClientServesSeveralThreadsAtOnce) {
    script("GET", "/v1/me", 200, "{}", 0);
    std::vector<std::thread> threads;
    std::atomic<int> successes{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                auto req = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
                if (request_no_record(client, req)) ++successes;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(successes.load(), 30);
    EXPECT_EQ(peer->requests().size(), 30u);
}

TEST(ClientConfig, ApiAndDefaultClientLimits) {
    EXPECT_EQ(api_client().config().total_timeout, std::chrono::seconds(4));
    EXPECT_EQ(api_client().config().connect_timeout, std::chrono::seconds(3));
    EXPECT_EQ(default_client().config().total_timeout, std::chrono::seconds(30));
    EXPECT_FALSE(default_client().config().connect_timeout);
}

TEST(RequestText, PathSegmentsAndFormValuesAreEscaped) {
    struct Case {
        const char* in;
        const char* segment;
        const char* form;
    };
    const Case cases[] = {
        {"dev_0a9f", "dev_0a9f", "dev_0a9f"},
        {"Europe/Berlin", "Europe%2FBerlin", "Europe%2FBerlin"},
        {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
        {"../x?y#z", "..%2Fx%3Fy%23z", "..%2Fx%3Fy%23z"},
        {"~*", "~%2A", "%7E*"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_path_segment(c.in), c.segment) << c.in;
        EXPECT_EQ(form_urlencode(c.in), c.form) << c.in;
    }
}
