// The device identity report: what it sends and how each reply is classified.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "desktop/server/upload.hpp"
#include "tests/server/support/peer_fixture.hpp"

using namespace dw;

namespace {

class DeviceIdentityTest : public dw::test::PeerTest {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("COMPUTERNAME")) saved_ = old;
        ::setenv("COMPUTERNAME", "  Study laptop  ", 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("COMPUTERNAME", saved_->c_str(), 1);
        else ::unsetenv("COMPUTERNAME");
    }

    testpeer::LinkedAccount account = linked();
    StoredCredentials device{account.device.device_id, account.device.device_token, peer->base_url()};

private:
    std::optional<std::string> saved_;
};

}  // namespace

TEST_F(DeviceIdentityTest, ReportsTheNameAndVersionOnce) {
    auto r = report_device_identity(client, device);
    ASSERT_TRUE(r) << fmt_sync_error(r.error());

    auto sent = peer->requests_to("PATCH", "/v1/devices/me");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"device_name":"Study laptop","app_version":"0.1.7"})");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + device.device_token);
    auto stored = peer->store().device(device.device_id);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->info.name, "Study laptop");
    EXPECT_EQ((*stored)->info.app_version, "0.1.7");
}

TEST_F(DeviceIdentityTest, OnlyA204IsSuccess) {
    struct Case {
        int status;
        std::string body;
        std::optional<SyncError> error;
    };
    const std::string unreadable(HttpClient::kMaxBodyBytes + 1, 'x');
    const Case cases[] = {
        {204, "", std::nullopt},
        {200, R"({"ok":true})", SyncError::Server{R"({"ok":true})", 200}},
        {401, "{}", SyncError::Unauthorized{}},
        {404, "gone", SyncError::Server{"Device not found or revoked", 404}},
        {400, "name too long", SyncError::Server{"name too long", 400}},
        {400, unreadable, SyncError::Server{"Invalid device name", 400}},
        {500, "", SyncError::Server{"", 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        peer->clear_requests();
        script("PATCH", "/v1/devices/me", c.status, c.body);
        auto r = report_device_identity(client, device);
        EXPECT_EQ(peer->requests().size(), 1u) << "never retried";
        if (!c.error) {
            EXPECT_TRUE(r) << fmt_sync_error(r.error());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error) << fmt_sync_error(r.error());
        }
    }
}
