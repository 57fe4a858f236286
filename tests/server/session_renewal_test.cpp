// The 401 rule: one refresh, one retry, counted on the peer's request log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/server/reply.hpp"
#include "desktop/server/request.hpp"
#include "desktop/server/session.hpp"
#include "tests/server/support/peer_fixture.hpp"

using namespace dw;

namespace {

class SessionRenewalTest : public dw::test::PeerTest {
protected:
    // A session-token call: GET /v1/me, answered by whatever the test scripts.
    auto me_call() {
        return [this](const std::string& token) -> Expected<int, SyncError> {
            auto req = api_request(HttpMethod::Get, peer->base_url(), "/v1/me");
            with_bearer(req, token);
            auto r = request_no_record(client, req);
            if (!r) return unexpected(r.error());
            return 1;
        };
    }
    std::size_t me_requests() const { return peer->requests_to("GET", "/v1/me").size(); }
    std::size_t refresh_requests() const { return peer->requests_to("POST", "/v1/auth/refresh").size(); }
};

}  // namespace

TEST_F(SessionRenewalTest, OutcomesAndRequestCounts) {
    struct Case {
        const char* name;
        std::vector<int> me_replies;  // scripted statuses of GET /v1/me, in order
        bool empty_refresh_token;
        bool revoke_refresh_token;
        RenewalOutcome outcome;
        bool succeeds;
        std::size_t me_count;
        std::size_t refresh_count;
        const char* refresh_reply = nullptr;  // scripted 200 body of the refresh, else the real one
    };
    const Case cases[] = {
        {"success first time", {200}, false, false, RenewalOutcome::NotNeeded, true, 1, 0},
        {"other error is not renewed", {500}, false, false, RenewalOutcome::NotNeeded, false, 1, 0},
        {"401 then success", {401, 200}, false, false, RenewalOutcome::Renewed, true, 2, 1},
        {"401, refresh, 401", {401, 401}, false, false, RenewalOutcome::Renewed, false, 2, 1},
        {"empty refresh token", {401}, true, false, RenewalOutcome::NoRefreshToken, false, 1, 0},
        {"refresh refused", {401}, false, true, RenewalOutcome::RefreshFailed, false, 1, 1},
        // An empty token would go out as a bare "Bearer ": the reply is unreadable.
        {"refresh gives an empty token", {401}, false, false, RenewalOutcome::RefreshFailed, false, 1, 1,
         R"({"session_jwt":""})"},
        {"refresh gives an empty token, array form", {401}, false, false, RenewalOutcome::RefreshFailed, false, 1, 1,
         R"([""])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        peer->clear_faults();
        for (int status : c.me_replies) script("GET", "/v1/me", status, "{}");
        if (c.refresh_reply) script("POST", "/v1/auth/refresh", 200, c.refresh_reply);
        auto account = linked();
        if (c.revoke_refresh_token) {
            ASSERT_TRUE(*peer->revoke_refresh_token(account.session.refresh_token));
        }
        const std::string refresh = c.empty_refresh_token ? "" : account.session.refresh_token;

        std::vector<std::string> renewed;
        std::size_t me_before_hook = 0;
        auto out = call_with_session_renewal(client, peer->base_url(), account.session.session_jwt, refresh,
                                             me_call(), [&](const std::string& token) {
                                                 renewed.push_back(token);
                                                 me_before_hook = me_requests();
                                             });
        EXPECT_EQ(out.renewal, c.outcome);
        EXPECT_EQ(out.result.has_value(), c.succeeds);
        EXPECT_EQ(me_requests(), c.me_count);
        EXPECT_EQ(refresh_requests(), c.refresh_count);

        auto me = peer->requests_to("GET", "/v1/me");
        ASSERT_FALSE(me.empty());
        EXPECT_EQ(me.front().header("Authorization"), "Bearer " + account.session.session_jwt);
        if (c.outcome == RenewalOutcome::Renewed) {
            // The hook saw the new token between the refresh and the retry, which carried it.
            ASSERT_EQ(renewed.size(), 1u);
            EXPECT_EQ(me_before_hook, 1u);
            EXPECT_EQ(out.session_jwt, renewed[0]);
            EXPECT_NE(out.session_jwt, account.session.session_jwt);
            EXPECT_EQ(me.back().header("Authorization"), "Bearer " + out.session_jwt);
        } else {
            EXPECT_TRUE(renewed.empty());
            EXPECT_EQ(out.session_jwt, account.session.session_jwt);
        }
        if (c.outcome == RenewalOutcome::RefreshFailed) {
            ASSERT_TRUE(out.refresh_error);
            if (c.refresh_reply) {
                ASSERT_TRUE(out.refresh_error->is<SyncError::Http>());
                EXPECT_THAT(fmt_sync_error(*out.refresh_error), ::testing::HasSubstr("expected a session token"));
            } else {
                EXPECT_TRUE(out.refresh_error->is_status(401));
            }
        }
        if (!c.succeeds) {
            EXPECT_TRUE(out.result.error().is<SyncError::Server>());
        }
    }
}

TEST_F(SessionRenewalTest, AnExpiredSessionTokenIsRenewedAgainstTheRealRefresh) {
    auto account = linked();
    ASSERT_TRUE(*peer->expire_session_token(account.session.session_jwt));
    // The call only has to tell an expired token; the store answers that directly.
    auto call = [&](const std::string& token) -> Expected<testpeer::AccountId, SyncError> {
        auto owner = peer->store().account_for_session(token);
        if (owner && *owner) return **owner;
        return unexpected(SyncError(SyncError::Server{"expired", 401}));
    };
    auto out = call_with_session_renewal(client, peer->base_url(), account.session.session_jwt,
                                         account.session.refresh_token, call);
    ASSERT_TRUE(out.result);
    EXPECT_EQ(*out.result, account.account_id);
    EXPECT_EQ(out.renewal, RenewalOutcome::Renewed);
}
