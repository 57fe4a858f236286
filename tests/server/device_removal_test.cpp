// Removing the device at sign-out against the peer, with request counts.
#include "desktop/server/device_removal.hpp"

#include <gtest/gtest.h>

#include "tests/server/support/closed_port.hpp"
#include "tests/server/support/peer_fixture.hpp"

using namespace dw;

namespace {

class DeviceRemovalTest : public dw::test::PeerTest {
protected:
    DeviceRemoval removal_of(const testpeer::LinkedAccount& account) const {
        return {peer->base_url(), account.session.session_jwt, account.session.refresh_token,
                account.device.device_id};
    }
    std::string delete_path(const std::string& device_id) const { return "/v1/me/devices/" + device_id; }
    bool device_accepted(const testpeer::LinkedAccount& account) {
        auto device = peer->store().device_for_token(account.device.device_token);
        return device && device->has_value();
    }
};

}  // namespace

TEST_F(DeviceRemovalTest, Outcomes) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> replies;  // scripted DELETE replies; then the peer's own
        bool empty_refresh_token;
        std::optional<int> refresh_reply;
        std::optional<SyncError> error;  // none: success
        std::size_t deletes;
        std::size_t refreshes;
        bool removed_on_peer;
    };
    const Case cases[] = {
        {"removed", {}, false, {}, {}, 1, 0, true},
        {"204", {{204, ""}}, false, {}, {}, 1, 0, false},
        {"404 is success", {{404, R"({"error":"gone"})"}}, false, {}, {}, 1, 0, false},
        {"500 is an error, not renewed", {{500, "boom"}}, false, {}, SyncError(SyncError::Server{"boom", 500}), 1, 0, false},
        {"401, refresh, removed", {{401, ""}}, false, {}, {}, 2, 1, true},
        {"401, refresh, 404", {{401, ""}, {404, ""}}, false, {}, {}, 2, 1, false},
        {"401, refresh, 401", {{401, ""}, {401, ""}}, false, {}, SyncError(SyncError::Unauthorized{}), 2, 1, false},
        {"401, refresh, 503", {{401, ""}, {503, "later"}}, false, {}, SyncError(SyncError::Server{"later", 503}), 2, 1,
         false},
        {"401 with an empty refresh token", {{401, ""}}, true, {}, SyncError(SyncError::Unauthorized{}), 1, 0, false},
        {"401, refused refresh", {{401, ""}}, false, 401, SyncError(SyncError::Unauthorized{}), 1, 1, false},
        {"401, failing refresh", {{401, ""}}, false, 500, SyncError(SyncError::Unauthorized{}), 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        peer->clear_faults();
        auto account = linked();
        auto removal = removal_of(account);
        if (c.empty_refresh_token) removal.refresh_token.clear();
        for (const auto& [status, body] : c.replies) script("DELETE", delete_path(account.device.device_id).c_str(), status, body);
        if (c.refresh_reply) script("POST", "/v1/auth/refresh", *c.refresh_reply, "{}");

        auto removed = revoke_device_task(removal);

        if (c.error) {
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error(), *c.error) << fmt_sync_error(removed.error());
        } else {
            EXPECT_TRUE(removed) << fmt_sync_error(removed.error());
        }
        auto deletes = peer->requests_to("DELETE", delete_path(account.device.device_id));
        EXPECT_EQ(deletes.size(), c.deletes);
        EXPECT_EQ(peer->requests_to("POST", "/v1/auth/refresh").size(), c.refreshes);
        ASSERT_FALSE(deletes.empty());
        EXPECT_EQ(deletes[0].header("Authorization"), "Bearer " + account.session.session_jwt);
        EXPECT_EQ(deletes[0].body, "");
        if (deletes.size() == 2) {
            EXPECT_NE(deletes[1].header("Authorization"), deletes[0].header("Authorization"))
                << "the retry carries the renewed token";
        }
        // The device's own token is refused from then on.
        EXPECT_EQ(device_accepted(account), !c.removed_on_peer);
    }
}

TEST_F(DeviceRemovalTest, TheDeviceIdIsOnePathSegment) {
    auto account = linked();
    auto removal = removal_of(account);
    removal.device_id = "../devices/x?all=1#f";
    auto removed = revoke_device_task(removal);
    EXPECT_TRUE(removed) << "the peer knows no such device: 404, which counts as removed";
    auto sent = peer->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/v1/me/devices/..%2Fdevices%2Fx%3Fall%3D1%23f");
    EXPECT_EQ(sent[0].query, "");
    EXPECT_TRUE(device_accepted(account));
}

TEST_F(DeviceRemovalTest, AnotherAccountsDeviceIsNotRemoved) {
    auto mine = linked();
    auto theirs = linked();
    auto removal = removal_of(mine);
    removal.device_id = theirs.device.device_id;
    EXPECT_TRUE(revoke_device_task(removal));
    EXPECT_TRUE(device_accepted(theirs));
    EXPECT_TRUE(device_accepted(mine));
}

TEST(DeviceRemovalInputs, OnlyALinkedRecordWithUsableTokens) {
    const SessionCreds session{"jwt", "refresh", "https://session.example", std::nullopt, false, 0, std::nullopt};
    const StoredCredentials device{"dev-1", "dt", "https://device.example"};
    auto removal = device_removal_for({session, device});
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->base_url, "https://device.example");
    EXPECT_EQ(removal->session_jwt, "jwt");
    EXPECT_EQ(removal->refresh_token, "refresh");
    EXPECT_EQ(removal->device_id, "dev-1");

    EXPECT_EQ(device_removal_for({session, std::nullopt}).error(), "not linked");
    EXPECT_EQ(device_removal_for({std::nullopt, device}).error(), "not linked");
    SessionCreds sealed = session;
    sealed.unseal_error = "a token in credentials.json cannot be unsealed: the key file is missing";
    EXPECT_EQ(device_removal_for({sealed, device}).error(), *sealed.unseal_error);
}

TEST(DeviceRemovalTransport, AnUnreachableServerIsAnHttpError) {
    auto removed = revoke_device_task({dw::test::unreachable_base_url(), "jwt", "rt", "dev_1"});
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().is<SyncError::Http>());
}
