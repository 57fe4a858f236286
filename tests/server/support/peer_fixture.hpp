// A fresh test peer on a free loopback port and an API client, per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "desktop/server/http_client.hpp"
#include "testpeer/peer.hpp"

namespace dw::test {

class PeerTest : public ::testing::Test {
protected:
    static std::unique_ptr<testpeer::Peer> start_peer() {
        auto peer = testpeer::Peer::start();
        if (!peer) ADD_FAILURE() << peer.error();
        return peer ? std::move(*peer) : nullptr;
    }

    // Declared before the client, so the client (and its open connection) goes first.
    std::unique_ptr<testpeer::Peer> peer = start_peer();
    HttpClient client = api_client();

    testpeer::LinkedAccount linked() {
        auto account = peer->create_linked_account();
        EXPECT_TRUE(account) << account.error();
        return account ? *account : testpeer::LinkedAccount{};
    }

    static testpeer::Fault fault(const char* method, const char* path, int status, std::string body = {},
                                 std::uint32_t count = 1) {
        testpeer::Fault f;
        f.method = method;
        f.path = path;
        f.status = status;
        f.body = std::move(body);
        f.count = count;
        return f;
    }

    // Scripts one reply for `method` and `path` (`count` of them; 0: every one).
    void script(const char* method, const char* path, int status, std::string body = {}, std::uint32_t count = 1) {
        peer->script_fault(fault(method, path, status, std::move(body), count));
    }
};

}  // namespace dw::test
