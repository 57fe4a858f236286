// The test peer over real loopback HTTP: faults, request log, control and store.
#include "testpeer/peer.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>

#include "core/unique_fd.hpp"
#include "desktop/server/http_client.hpp"
#include "desktop/server/request.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/testpeer/support/peer_http.hpp"

using namespace dw;
using namespace dw::testpeer;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<Peer> start(PeerOptions options = {}) {
    auto peer = Peer::start(std::move(options));
    if (!peer) ADD_FAILURE() << peer.error();
    return peer ? std::move(*peer) : nullptr;
}

Fault fault(const char* method, const char* path, int status, std::string body = {}, std::uint32_t count = 1) {
    Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body = std::move(body);
    f.count = count;
    return f;
}

// Without the HTTP control interface, as the tests' peers run.
class PeerFixture : public test::PeerHttpTest {
protected:
    PeerFixture() : PeerHttpTest(PeerOptions{}) {}
};

class PeerHttpControl : public test::PeerHttpTest {};

}  // namespace

TEST_F(PeerFixture, ListensOnLoopbackAndAnswersUnknownRoutes) {
    EXPECT_EQ(peer->base_url(), "http://127.0.0.1:" + std::to_string(peer->port()));
    EXPECT_GT(peer->port(), 0);
    EXPECT_EQ(send(HttpMethod::Get, "/v1/nothing").status, 404);
    EXPECT_EQ(send(HttpMethod::Get, "/v1/auth/refresh").status, 405);
}

TEST_F(PeerFixture, ASecondPeerOnItsPortIsRefusedAndTheFirstKeepsEveryRequest) {
    PeerOptions same;
    same.port = peer->port();
    auto second = Peer::start(same);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "cannot listen on 127.0.0.1:" + std::to_string(peer->port()) +
                                  ": the port is in use (is a peer already running?)");
    // A shared port would hand some connections to the other peer.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(send(HttpMethod::Get, "/v1/nothing").status, 404);
    EXPECT_EQ(peer->requests_to("GET", "/v1/nothing").size(), 8u);
}

TEST_F(PeerFixture, RefreshChecksItsBodyAndToken) {
    auto account = peer->create_linked_account();
    ASSERT_TRUE(account);
    struct Case {
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"not json", 400},
        {R"({"token":"x"})", 400},
        {R"({"refresh_token":5})", 400},
        {R"({"refresh_token":"a","refresh_token":"b"})", 400},
        {R"({"refresh_token":"dwr_guess"})", 401},
        {R"({"refresh_token":")" + account->session.refresh_token + R"("})", 200},
    };
    for (const auto& c : cases) EXPECT_EQ(send(HttpMethod::Post, "/v1/auth/refresh", c.body).status, c.status) << c.body;

    auto reply = send(HttpMethod::Post, "/v1/auth/refresh", R"({"refresh_token":")" + account->session.refresh_token + R"("})");
    auto token = nlohmann::json::parse(reply.body).at("session_jwt").get<std::string>();
    EXPECT_EQ(*peer->store().account_for_session(token), account->account_id);
}

TEST_F(PeerFixture, FaultsApplyInOrderForTheirCountThenTheRealReplyReturns) {
    peer->script_fault(fault("GET", "/v1/x", 503, "busy", 2));
    peer->script_fault(fault("GET", "/v1/x", 418, ""));
    peer->script_fault(fault("POST", "/v1/x", 500));  // another method: not applied to GET
    std::vector<int> statuses;
    for (int i = 0; i < 4; ++i) statuses.push_back(send(HttpMethod::Get, "/v1/x").status);
    EXPECT_EQ(statuses, (std::vector<int>{503, 503, 418, 404}));

    peer->script_fault(fault("GET", "/v1/y", 204, "", 0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send(HttpMethod::Get, "/v1/y").status, 204);
    peer->clear_faults();
    EXPECT_EQ(send(HttpMethod::Get, "/v1/y").status, 404);
    EXPECT_EQ(send(HttpMethod::Post, "/v1/x", "{}").status, 404);
}

TEST_F(PeerFixture, FaultRepliesCarryTheirBodyAndHeaders) {
    auto f = fault("GET", "/v1/x", 302, "moved");
    f.content_type = "text/plain";
    f.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
    peer->script_fault(f);
    auto reply = send(HttpMethod::Get, "/v1/x");
    EXPECT_EQ(reply.status, 302);  // and not followed
    EXPECT_EQ(reply.body, "moved");

    // A delay alone keeps the real reply.
    auto slow = fault("POST", "/v1/auth/refresh", 0);
    slow.delay = std::chrono::milliseconds(100);
    peer->script_fault(slow);
    EXPECT_EQ(send(HttpMethod::Post, "/v1/auth/refresh", "{}").status, 400);
}

TEST_F(PeerFixture, RequestLogKeepsWhatWasSent) {
    send(HttpMethod::Post, "/v1/devices/a%2Fb%20c/events?x=1&tz=Europe%2FBerlin", std::string("[1,\"\xFF\"]"),
         "dwd_x");
    send(HttpMethod::Get, "/v1/me");
    auto log = peer->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/v1/devices/a%2Fb%20c/events");
    EXPECT_EQ(log[0].query, "x=1&tz=Europe%2FBerlin");
    EXPECT_EQ(log[0].body, "[1,\"\xFF\"]");
    EXPECT_EQ(log[0].header("authorization"), "Bearer dwd_x");
    EXPECT_EQ(log[0].header("content-type"), "application/json");
    std::set<std::string> names;
    for (const auto& h : log[0].headers) names.insert(h.first);
    EXPECT_EQ(names, (std::set<std::string>{"Authorization", "Content-Length", "Content-Type", "Host"}));
    EXPECT_EQ(peer->requests_to("GET", "/v1/me").size(), 1u);
    peer->clear_requests();
    EXPECT_TRUE(peer->requests().empty());
}

TEST(PeerRequestLog, KeepsAFixedNumberOfEntriesWithTheirBodiesCut) {
    RequestLog log;
    for (std::size_t i = 0; i < RequestLog::kCapacity + 25; ++i) {
        RecordedRequest r;
        r.method = "POST";
        r.path = "/" + std::to_string(i);
        r.body = std::string(i == RequestLog::kCapacity + 24 ? 3 * RequestLog::kMaxBodyBytes : 10, 'x');
        log.add(std::move(r));
    }
    auto all = log.all();
    ASSERT_EQ(all.size(), RequestLog::kCapacity);
    EXPECT_EQ(all.front().path, "/25");  // the oldest went first
    EXPECT_EQ(all.back().body.size(), RequestLog::kMaxBodyBytes);
    EXPECT_EQ(all.back().body_size, 3 * RequestLog::kMaxBodyBytes);
    EXPECT_TRUE(all.back().body_cut());
    EXPECT_FALSE(all.front().body_cut());
}

TEST_F(PeerFixture, BodiesOverOneMebibyteAreRefused) {
    const std::size_t limit = 1024 * 1024;
    // A JSON string just inside the limit gets as far as the route, which refuses its shape.
    const std::string inside = "\"" + std::string(limit - 2, 'x') + "\"";
    auto read = send(HttpMethod::Post, "/v1/auth/refresh", inside);
    EXPECT_EQ(read.status, 400) << read.body.substr(0, 200);
    auto logged = peer->requests_to("POST", "/v1/auth/refresh");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].body_size, limit);
    EXPECT_TRUE(logged[0].body_cut());

    auto refused = send(HttpMethod::Post, "/v1/auth/refresh", inside + " ");
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(peer->requests_to("POST", "/v1/auth/refresh").size(), 1u);
    // The peer goes on serving.
    EXPECT_EQ(send(HttpMethod::Get, "/v1/nothing").status, 404);
}

// One unauthenticated request of this kind used to crash the peer.
TEST_F(PeerFixture, DeeplyNestedBodiesAreRefusedAndThePeerGoesOn) {
    const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
    for (const char* path : {"/v1/pair/start", "/v1/auth/refresh"}) {
        auto reply = send(HttpMethod::Post, path, deep);
        EXPECT_EQ(reply.status, 400) << path;
        EXPECT_NE(reply.body.find("recursion limit exceeded"), std::string::npos) << reply.body.substr(0, 200);
    }
    EXPECT_EQ(send(HttpMethod::Get, "/v1/nothing").status, 404);
}

TEST_F(PeerFixture, ControlOverHttpIsOffUnlessAskedFor) {
    EXPECT_EQ(send(HttpMethod::Get, "/_peer/requests").status, 404);
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(PeerHttpControl, NeedsTheKeyAndDrivesTheSameState) {
    ASSERT_TRUE(peer);
    ASSERT_FALSE(peer->control_key().empty());

    EXPECT_EQ(control(HttpMethod::Get, "/requests", {}, "wrong").status, 401);
    EXPECT_EQ(control(HttpMethod::Post, "/nothing").status, 404);

    auto created = control(HttpMethod::Post, "/accounts", R"({"handle":"amy","streak_current_days":3})");
    ASSERT_EQ(created.status, 201) << created.body;
    const auto account = nlohmann::json::parse(created.body).at("account_id").get<AccountId>();
    auto profile = peer->store().profile(account);
    ASSERT_TRUE(profile && *profile);
    EXPECT_EQ((*profile)->handle, "amy");
    EXPECT_EQ((*profile)->streak_current_days, 3u);

    auto put = control(HttpMethod::Put, "/accounts/" + std::to_string(account) + "/profile",
                       R"({"wall_rest_opt_in":true,"latest_fall":{"id":"f1","occurred_at":"2026-01-02T03:04:05Z"}})");
    EXPECT_EQ(put.status, 204) << put.body;
    EXPECT_EQ(**peer->store().profile(account),
              (Profile{std::nullopt, true, 0, LatestFall{"f1", "2026-01-02T03:04:05Z"}}));
    EXPECT_EQ(control(HttpMethod::Put, "/accounts/999/profile", "{}").status, 404);
    EXPECT_EQ(control(HttpMethod::Put, "/accounts/1/profile", R"({"wall_rest_opt_in":"yes"})").status, 400);

    auto session = nlohmann::json::parse(control(HttpMethod::Post, "/accounts/" + std::to_string(account) + "/sessions").body);
    const auto jwt = session.at("session_jwt").get<std::string>();
    const auto refresh = session.at("refresh_token").get<std::string>();
    auto device = nlohmann::json::parse(
        control(HttpMethod::Post, "/accounts/" + std::to_string(account) + "/devices", R"({"name":"Desk"})").body);
    const auto device_id = device.at("device_id").get<std::string>();
    const auto device_token = device.at("device_token").get<std::string>();
    EXPECT_EQ((*peer->store().device_for_token(device_token))->info.name, "Desk");

    EXPECT_EQ(control(HttpMethod::Post, "/sessions/expire", R"({"session_jwt":")" + jwt + R"("})").status, 204);
    EXPECT_FALSE(*peer->store().account_for_session(jwt));
    EXPECT_EQ(control(HttpMethod::Post, "/sessions/expire", R"({"session_jwt":"dws_nope"})").status, 404);
    EXPECT_EQ(control(HttpMethod::Post, "/refresh-tokens/revoke", R"({"refresh_token":")" + refresh + R"("})").status, 204);
    EXPECT_FALSE(*peer->store().refresh(refresh));
    EXPECT_EQ(control(HttpMethod::Post, "/devices/" + device_id + "/revoke").status, 204);
    EXPECT_FALSE(*peer->store().device_for_token(device_token));

    EXPECT_EQ(control(HttpMethod::Post, "/faults", R"({"method":"GET","path":"/v1/me","status":503,"body":"x","count":2})").status, 204);
    auto me = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
    EXPECT_EQ(client.send(me)->status, 503);
    EXPECT_EQ(control(HttpMethod::Delete, "/faults").status, 204);
    EXPECT_EQ(client.send(me)->status, 401);  // the real reply: no session token

    // Control requests themselves are not logged.
    auto log = nlohmann::json::parse(control(HttpMethod::Get, "/requests").body);
    ASSERT_EQ(log.size(), 2u) << log.dump();
    EXPECT_EQ(log[0].at("method"), "GET");
    EXPECT_EQ(log[0].at("path"), "/v1/me");
    EXPECT_EQ(control(HttpMethod::Delete, "/requests").status, 204);
    EXPECT_TRUE(peer->requests().empty());
}

namespace {

// A request written by hand, as a shell tool sends it: no Content-Length for no body. The
// reply must come within `patience`, else the answer is empty.
std::string raw_request(int port, const std::string& text, std::chrono::seconds patience) {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!fd) return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string reply;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd.get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
        char buf[4096];
        // The head is enough; the peer closes when asked to.
        while (reply.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    return reply;
}

}  // namespace

TEST_F(PeerHttpControl, ControlPostsNeedNoBody) {
    auto started = send(HttpMethod::Post, "/v1/pair/start",
                        R"({"platform":"windows","device_name":"Desk","app_version":"0.1.7"})");
    ASSERT_EQ(started.status, 200);
    const std::string code = nlohmann::json::parse(started.body).at("code");
    const std::string head = "Host: 127.0.0.1\r\n" + std::string(kControlKeyHeader) + ": " + peer->control_key() +
                             "\r\nConnection: close\r\n\r\n";
    const std::string approved =
        raw_request(peer->port(), "POST /_peer/pairings/" + code + "/approve HTTP/1.1\r\n" + head, 3s);
    EXPECT_EQ(approved.rfind("HTTP/1.1 200", 0), 0u) << approved;
    auto pairing = peer->store().pairing(code);
    ASSERT_TRUE(pairing && *pairing);
    EXPECT_EQ((*pairing)->status, "approved");

    const std::string cleared = raw_request(peer->port(), "DELETE /_peer/faults HTTP/1.1\r\n" + head, 3s);
    EXPECT_EQ(cleared.rfind("HTTP/1.1 204", 0), 0u) << cleared;
}

TEST_F(PeerHttpControl, ListsTheDevicesThatReachedIt) {
    auto account = peer->create_linked_account({}, DeviceInfo{"Desk", "windows", "0.1.7"});
    ASSERT_TRUE(account);
    const std::string event =
        R"([{"event_id":"0f8fad5b-d9cb-469f-a165-70867728950e","seq":1,"occurred_at":"2026-12-16T02:00:00+00:00",)"
        R"("local_tz":"UTC","type":"violation","payload":{}}])";
    ASSERT_EQ(send(HttpMethod::Post, "/v1/devices/" + account->device.device_id + "/events", event,
                   account->device.device_token)
                  .status,
              200);
    auto listed = control(HttpMethod::Get, "/devices");
    ASSERT_EQ(listed.status, 200);
    const auto devices = nlohmann::json::parse(listed.body);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].at("device_id"), account->device.device_id);
    EXPECT_EQ(devices[0].at("account_id"), account->account_id);
    EXPECT_EQ(devices[0].at("name"), "Desk");
    EXPECT_EQ(devices[0].at("revoked"), false);
    EXPECT_EQ(devices[0].at("events"), 1);
    EXPECT_EQ(devices[0].at("usage_rows"), 0);
    EXPECT_EQ(devices[0].find("device_token"), devices[0].end());
}

TEST_F(PeerHttpControl, ShapedFaultsOverHttp) {
    ASSERT_EQ(control(HttpMethod::Post, "/faults",
                      R"({"method":"GET","path":"/v1/x","status":200,"nested_depth":3,"drip_bytes":2,"drip_interval_ms":1})")
                  .status,
              204);
    auto nested = send(HttpMethod::Get, "/v1/x");
    EXPECT_EQ(nested.status, 200);
    EXPECT_EQ(nested.body, "[[[]]]");
    ASSERT_EQ(control(HttpMethod::Post, "/faults", R"({"method":"GET","path":"/v1/x","status":200,"body":"0123456789","cut_after_bytes":4})")
                  .status,
              204);
    auto req = api_request(HttpMethod::Get, peer->base_url(), "/v1/x");
    auto cut = client.send(req);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 200);
    EXPECT_TRUE(cut->body_error);
    // A control body nested too deep is refused like any other malformed one.
    auto deep = control(HttpMethod::Post, "/faults", std::string(200, '[') + std::string(200, ']'));
    EXPECT_EQ(deep.status, 400);
}

TEST(PeerStore, TokensAreRandomAndKeptOnlyAsHashes) {
    auto peer = start();
    ASSERT_TRUE(peer);
    std::set<std::string> tokens;
    std::vector<LinkedAccount> accounts;
    for (int i = 0; i < 5; ++i) {
        auto a = peer->create_linked_account();
        ASSERT_TRUE(a);
        for (const auto& t : {a->session.session_jwt, a->session.refresh_token, a->device.device_token}) {
            EXPECT_GE(t.size(), 40u);
            tokens.insert(t);
        }
        accounts.push_back(*a);
    }
    EXPECT_EQ(tokens.size(), 15u);

    auto stored = peer->store().with_db([](Database& db) {
        std::vector<std::string> cells;
        for (const char* sql : {"SELECT token_hash FROM sessions", "SELECT token_hash FROM refresh_tokens",
                                "SELECT id || token_hash || name FROM devices"}) {
            auto st = db.prepare(sql);
            while (st.step()) cells.push_back(st.text(0));
        }
        return cells;
    });
    ASSERT_TRUE(stored);
    for (const auto& cell : *stored)
        for (const auto& t : tokens) EXPECT_EQ(cell.find(t), std::string::npos);
}

TEST(PeerStore, PairingIsClaimedOnce) {
    auto peer = start();
    ASSERT_TRUE(peer);
    auto account = peer->store().create_account();
    ASSERT_TRUE(account);
    auto ticket = peer->store().create_pairing({"Desk", "windows", "0.1.7"}, 900);
    ASSERT_TRUE(ticket);
    auto found = peer->store().pairing_by_poll_token(ticket->poll_token);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->status, "pending");
    EXPECT_FALSE(*peer->store().claim_pairing(ticket->code));

    EXPECT_TRUE(*peer->store().approve_pairing(ticket->code, *account));
    EXPECT_FALSE(*peer->store().approve_pairing(ticket->code, *account));
    auto link = peer->store().claim_pairing(ticket->code);
    ASSERT_TRUE(link && *link);
    EXPECT_EQ(*peer->store().account_for_session((*link)->session.session_jwt), *account);
    auto device = *peer->store().device_for_token((*link)->device.device_token);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->info.name, "Desk");
    EXPECT_EQ(device->id, (*link)->device.device_id);
    EXPECT_EQ((**peer->store().pairing(ticket->code)).status, "claimed");
    EXPECT_FALSE(*peer->store().claim_pairing(ticket->code));
}

TEST(PeerStore, AFileDatabaseOutlivesThePeer) {
    dw::test::TempDir dir;
    const std::string db = (dir.path() / "peer.db").string();
    LinkedAccount account;
    {
        auto peer = start({.database = db});
        ASSERT_TRUE(peer);
        account = *peer->create_linked_account();
    }
    auto again = start({.database = db});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again->store().account_for_session(account.session.session_jwt), account.account_id);
    EXPECT_FALSE(Peer::start({.database = (dir.path() / "no" / "such" / "peer.db").string()}));
}

TEST(PeerRoutes, CapturesAreMatchedAsSentAndDecodedOneByOne) {
    RouteTable table;
    std::vector<std::string> seen;
    table.add("POST", "/v1/devices/([^/]+)/events",
              [&](const RouteRequest& r, httplib::Response&) { seen = r.params; });
    httplib::Request req;
    req.method = "POST";
    httplib::Response res;
    EXPECT_EQ(table.dispatch(req, "/v1/devices/a%2Fb%20c/events", res), RouteTable::Match::Handled);
    EXPECT_EQ(seen, (std::vector<std::string>{"a/b c"}));
    EXPECT_EQ(table.dispatch(req, "/v1/devices/a/b/events", res), RouteTable::Match::NoPath);
    req.method = "GET";
    EXPECT_EQ(table.dispatch(req, "/v1/devices/x/events", res), RouteTable::Match::WrongMethod);
    EXPECT_EQ(percent_decode("100%25 %zz %4"), "100% %zz %4");
}
