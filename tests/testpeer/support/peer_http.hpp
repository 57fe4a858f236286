// A test peer on a free loopback port and plain HTTP requests to it, as a browser, a
// computer or the control tool sends them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "desktop/server/http_client.hpp"
#include "testpeer/peer.hpp"

namespace dw::test {

class PeerHttpTest : public ::testing::Test {
protected:
    explicit PeerHttpTest(testpeer::PeerOptions options = {.http_control = true});

    // `bearer` goes into the Authorization header.
    HttpReply send(HttpMethod method, const std::string& path, std::optional<std::string> json_body = {},
                   std::optional<std::string> bearer = {});
    // A request under /_peer with the peer's control key, or with `key` instead.
    HttpReply control(HttpMethod method, const std::string& path, std::optional<std::string> json_body = {},
                      std::optional<std::string> key = {});

    // Declared before the client, so the client (and its open connection) goes first.
    std::unique_ptr<testpeer::Peer> peer;
    HttpClient client = api_client();
};

}  // namespace dw::test
