// Replies a real network and a hostile server can give, scripted on the test peer, and
// what the client makes of them: a reply that drips slowly, a connection lost in the
// middle of the body, and a body nested a million levels deep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalog.hpp"
#include "desktop/server/catalog_fetch.hpp"
#include "desktop/server/pairing.hpp"
#include "desktop/server/upload.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/server/support/upload_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

const char* kCatalogPath = "/v1/watched-apps/catalog";
constexpr const char* kCatalog =
    R"({"version":7,"apps":[{"name":"Alacritty","bundle_id":"org.alacritty","category":"Terminals","exe_id":"alacritty.exe"}]})";

class HostileReplies : public test::UploadTest {
protected:
    testpeer::Fault catalog_fault(std::string body) { return fault("GET", kCatalogPath, 200, std::move(body)); }
    std::string http_text(const SyncError& e) {
        const auto* http = e.get_if<SyncError::Http>();
        return http ? http->message : "not SyncError::Http: " + fmt_sync_error(e);
    }
};

}  // namespace

TEST_F(HostileReplies, ASlowlyDrippingReplyCountsAgainstTheWholeRequestTimeLimit) {
    // Every chunk arrives well inside any read time-out, but the whole body would take
    // seconds: the request's total limit ends it.
    HttpClient quick(ClientConfig{300ms, 300ms});
    auto slow = catalog_fault(kCatalog);
    slow.drip_bytes = 4;
    slow.drip_interval = 50ms;
    peer->script_fault(slow);
    const auto started = std::chrono::steady_clock::now();
    auto fetched = fetch_catalog(quick, peer->base_url());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    ASSERT_FALSE(fetched);
    EXPECT_THAT(http_text(fetched.error()), HasSubstr("error reading response body: "));

    // The same body in a few chunks that come in time is read whole.
    auto chunks = catalog_fault(kCatalog);
    chunks.drip_bytes = 40;
    chunks.drip_interval = 5ms;
    peer->script_fault(chunks);
    auto whole = fetch_catalog(quick, peer->base_url());
    ASSERT_TRUE(whole) << fmt_sync_error(whole.error());
    EXPECT_EQ(whole->version, 7u);
    ASSERT_EQ(whole->apps.size(), 1u);
    EXPECT_EQ(whole->apps[0].bundle_id, "alacritty.exe");
}

TEST_F(HostileReplies, AReplyCutInTheMiddleOfItsBodyIsRetriedAndNothingIsMarkedTwice) {
    append(3);
    // The server stores the batch, but its acknowledgement is lost half-way.
    testpeer::Fault cut = fault("POST", events_path().c_str(), 0);
    cut.cut_after_bytes = 6;
    peer->script_fault(cut);

    auto acked = upload_pending_events(client, device, log, sleeper.env());
    ASSERT_TRUE(acked) << fmt_sync_error(acked.error());
    EXPECT_EQ(*acked, 3u);
    EXPECT_EQ(requests_to(events_path()), 2u);
    EXPECT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_TRUE(unsynced_seqs().empty());
    auto stored = testpeer::uploaded_events(peer->store(), device.device_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);

    // A cut on every attempt ends as any transport failure does.
    append(1);
    cut.count = 0;
    peer->script_fault(cut);
    auto failed = upload_pending_events(client, device, log, sleeper.env());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<SyncError::RetriesExhausted>());
    EXPECT_EQ(unsynced_seqs().size(), 1u);
}

TEST_F(HostileReplies, ABodyNestedAMillionLevelsDeepIsAnUnreadableReply) {
    // Once this overflowed the stack when the parsed tree was freed, on every start.
    auto deep = catalog_fault({});
    deep.nested_depth = 1'000'000;
    deep.count = 0;
    peer->script_fault(deep);
    auto fetched = fetch_catalog(client, peer->base_url());
    ASSERT_FALSE(fetched);
    EXPECT_THAT(http_text(fetched.error()), HasSubstr("recursion limit exceeded"));
    EXPECT_EQ(fetch_catalog_task(peer->base_url()), load_embedded_catalog());

    // The same for the pairing's poll.
    auto poll = fault("GET", "/v1/pair/poll", 200);
    poll.nested_depth = 1'000'000;
    peer->script_fault(poll);
    auto polled = poll_pairing_status(client, peer->base_url(), "dwp_any");
    ASSERT_FALSE(polled);
    EXPECT_THAT(http_text(polled.error()), HasSubstr("recursion limit exceeded"));
}
