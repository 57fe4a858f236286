// A driver fixture with a test peer and an account linked on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/server/credentials.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "testpeer/peer.hpp"

namespace dw::test {

class PeerDriverFixture : public DriverFixture {
protected:
    static std::unique_ptr<testpeer::Peer> start_peer() {
        auto peer = testpeer::Peer::start();
        if (!peer) ADD_FAILURE() << peer.error();
        return peer ? std::move(*peer) : nullptr;
    }

    std::unique_ptr<testpeer::Peer> peer = start_peer();
    testpeer::LinkedAccount account = [this] {
        auto a = peer->create_linked_account();
        EXPECT_TRUE(a) << a.error();
        return a ? *a : testpeer::LinkedAccount{};
    }();
    StoredCredentials device{account.device.device_id, account.device.device_token, peer->base_url()};

    // credentials.json with the device part, and the session part when asked.
    void store_creds(bool with_session = true) {
        StoredAllCreds creds;
        creds.device = device;
        if (with_session)
            creds.session = SessionCreds{account.session.session_jwt, account.session.refresh_token, peer->base_url(),
                                         std::nullopt, false, 0, std::nullopt};
        ASSERT_TRUE(save_all_creds(dir.path() / CREDENTIALS_FILE, creds));
    }

    std::string device_path(const char* tail) const { return "/v1/devices/" + device.device_id + tail; }
};

}  // namespace dw::test
