#include "tests/testpeer/support/peer_http.hpp"

#include <utility>

#include "desktop/server/request.hpp"
#include "desktop/server/sync_error.hpp"
#include "testpeer/routes.hpp"

namespace dw::test {

namespace {

std::unique_ptr<testpeer::Peer> start_peer(testpeer::PeerOptions options) {
    auto peer = testpeer::Peer::start(std::move(options));
    if (!peer) ADD_FAILURE() << peer.error();
    return peer ? std::move(*peer) : nullptr;
}

HttpReply sent(HttpClient& client, const HttpRequest& request) {
    auto reply = client.send(request);
    EXPECT_TRUE(reply) << (reply ? "" : fmt_sync_error(reply.error()));
    return reply ? *reply : HttpReply{};
}

}  // namespace

PeerHttpTest::PeerHttpTest(testpeer::PeerOptions options) : peer(start_peer(std::move(options))) {}

HttpReply PeerHttpTest::send(HttpMethod method, const std::string& path, std::optional<std::string> json_body,
                             std::optional<std::string> bearer) {
    auto req = api_request(method, peer->base_url(), path);
    if (bearer) with_bearer(req, *bearer);
    if (json_body) with_json_body(req, *json_body);
    return sent(client, req);
}

HttpReply PeerHttpTest::control(HttpMethod method, const std::string& path, std::optional<std::string> json_body,
                                std::optional<std::string> key) {
    auto req = api_request(method, peer->base_url(), "/_peer" + path);
    req.headers.push_back({testpeer::kControlKeyHeader, key ? *key : peer->control_key()});
    if (json_body) with_json_body(req, *json_body);
    return sent(client, req);
}

}  // namespace dw::test
