// The events upload against the test peer: batches, marking, the retry rule, the body.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/server/upload.hpp"
#include "tests/server/support/upload_fixture.hpp"
#include "testpeer/routes_uploads.hpp"

using namespace dw;
using namespace std::chrono_literals;
using dw::test::seq_range;

namespace {

class EventUploadTest : public dw::test::UploadTest {
protected:
    Expected<std::uint64_t, SyncError> upload() { return upload_pending_events(client, device, log, sleeper.env()); }

    // The seqs of one recorded request body, in the order sent.
    static std::vector<std::uint64_t> sent_seqs(const testpeer::RecordedRequest& request) {
        std::vector<std::uint64_t> out;
        for (const auto& row : nlohmann::json::parse(request.body)) out.push_back(row.at("seq").get<std::uint64_t>());
        return out;
    }
};

}  // namespace

TEST_F(EventUploadTest, NothingToSendMakesNoRequest) {
    auto r = upload();
    ASSERT_TRUE(r) << fmt_sync_error(r.error());
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(EventUploadTest, ABacklogDrainsOneBatchOfAHundredPerCall) {
    append(150);

    auto first = upload();
    ASSERT_TRUE(first) << fmt_sync_error(first.error());
    EXPECT_EQ(*first, 100u);
    EXPECT_EQ(unsynced_seqs(), seq_range(101, 150));

    auto second = upload();
    ASSERT_TRUE(second) << fmt_sync_error(second.error());
    EXPECT_EQ(*second, 150u);
    EXPECT_TRUE(unsynced_seqs().empty());

    auto third = upload();
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, 0u);

    auto sent = peer->requests_to("POST", events_path());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent_seqs(sent[0]), seq_range(1, 100));
    EXPECT_EQ(sent_seqs(sent[1]), seq_range(101, 150));
    auto stored = testpeer::uploaded_events(peer->store(), device.device_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 150u);
    EXPECT_TRUE(sleeper.sleeps.empty());
}

TEST_F(EventUploadTest, AnAckInsideTheBatchMarksUpToItAndReportsAckBehind) {
    append(10);
    script_n(events_path(), 200, R"({"acked_seq":4})", 1);

    auto r = upload();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SyncError(SyncError::AckBehind{10, 4}));
    EXPECT_EQ(fmt_sync_error(r.error()), "Server acked seq 4 but batch ran through 10; queue is not draining");
    EXPECT_EQ(unsynced_seqs(), seq_range(5, 10));
    EXPECT_EQ(requests_to(events_path()), 1u);
}

TEST_F(EventUploadTest, AnAckAboveTheBatchNeverMarksRowsThatWereNotSent) {
    append(120);
    script_n(events_path(), 200, R"({"acked_seq":500})", 1);

    auto r = upload();
    ASSERT_TRUE(r) << fmt_sync_error(r.error());
    EXPECT_EQ(*r, 500u);
    EXPECT_EQ(unsynced_seqs(), seq_range(101, 120));
}

TEST_F(EventUploadTest, RetryRuleAndItsSleeps) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> replies;  // scripted before the peer's own
        std::optional<SyncError> error;                    // none: success
        std::size_t requests;
        std::vector<std::chrono::milliseconds> sleeps;
    };
    const std::pair<int, std::string> unavailable{503, "busy"};
    const std::vector<std::chrono::milliseconds> four{100ms, 200ms, 400ms, 800ms};
    const Case cases[] = {
        {"four 503 then 200", {4, unavailable}, std::nullopt, 5, four},
        {"five 503", {5, unavailable}, SyncError::RetriesExhausted{}, 5, four},
        {"429 is retried", {{429, "slow down"}}, std::nullopt, 2, {100ms}},
        {"401 first", {{401, "{}"}}, SyncError::Unauthorized{}, 1, {}},
        {"401 after four 503", {unavailable, unavailable, unavailable, unavailable, {401, "{}"}},
         SyncError::RetriesExhausted{}, 5, four},
        {"400 ends at once", {{400, "bad batch"}}, SyncError::Server{"bad batch", 400}, 1, {}},
        {"200 without acked_seq", {5, {200, R"({"acked":3})"}}, SyncError::RetriesExhausted{}, 5, four},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_faults();
        peer->clear_requests();
        sleeper.sleeps.clear();
        const auto seqs = append(3);
        for (const auto& [status, body] : c.replies) script_n(events_path(), status, body, 1);

        auto r = upload();
        EXPECT_EQ(requests_to(events_path()), c.requests);
        EXPECT_EQ(sleeper.sleeps, c.sleeps);
        if (c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), *c.error) << fmt_sync_error(r.error());
            EXPECT_EQ(unsynced_seqs().size(), 3u) << "nothing is marked without a decoded reply";
        } else {
            ASSERT_TRUE(r) << fmt_sync_error(r.error());
            EXPECT_EQ(*r, seqs.back());
        }
        // Leave nothing behind for the next case.
        ASSERT_TRUE(mark_events_synced(log, seqs.back()));
    }
}

TEST_F(EventUploadTest, NoReplyAtAllIsRetriedUntilExhausted) {
    auto gone = dw::test::PeerTest::start_peer();
    device.base_url = gone->base_url();
    gone.reset();  // nothing listens there any more
    append(2);

    auto r = upload();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SyncError(SyncError::RetriesExhausted{}));
    EXPECT_EQ(sleeper.sleeps.size(), 4u);
    EXPECT_EQ(unsynced_seqs().size(), 2u);
}

TEST_F(EventUploadTest, TheJitterComesFromTheWallClock) {
    append(1);
    script_n(events_path(), 503, "", 2);
    BackoffEnv env = sleeper.env();
    env.wall_now = [] { return dw::test::at("2026-12-16T02:00:00.000000049Z"); };

    ASSERT_TRUE(upload_pending_events(client, device, log, env));
    // 49 mod 51 and 49 mod 101.
    EXPECT_EQ(sleeper.sleeps, (std::vector<std::chrono::milliseconds>{149ms, 249ms}));
}

TEST_F(EventUploadTest, TheBodyIsTheGoldenJsonArray) {
    // Stored as an older build might have: another offset and unsorted payload keys.
    exec(R"sql(
        INSERT INTO events (event_id, occurred_at, local_tz, type, payload) VALUES
          ('0b6a3c1e-8f47-4d2a-9c3e-5a1f2b7d9e01', '2026-12-16T03:10:05.12+01:00', 'Europe/Berlin', 'grace_started',
           '{"watched_app":"code.exe","b":{"z":1,"a":[{"y":true,"x":null}]}}'),
          ('0b6a3c1e-8f47-4d2a-9c3e-5a1f2b7d9e02', '2026-12-16T02:15:00Z', 'Europe/Berlin', 'violation', '{}');
    )sql");

    ASSERT_TRUE(upload());
    auto sent = peer->requests_to("POST", events_path());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body,
              R"([{"event_id":"0b6a3c1e-8f47-4d2a-9c3e-5a1f2b7d9e01","seq":1,"occurred_at":"2026-12-16T02:10:05.120+00:00",)"
              R"("local_tz":"Europe/Berlin","type":"grace_started","payload":{"b":{"a":[{"x":null,"y":true}],"z":1},)"
              R"("watched_app":"code.exe"}},{"event_id":"0b6a3c1e-8f47-4d2a-9c3e-5a1f2b7d9e02","seq":2,)"
              R"("occurred_at":"2026-12-16T02:15:00+00:00","local_tz":"Europe/Berlin","type":"violation","payload":{}}])");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + device.device_token);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(EventUploadTest, TheDeviceIdIsEscapedInThePath) {
    append(1);
    device.device_id = "dev/../x";
    auto r = upload();
    ASSERT_FALSE(r);
    // The peer saw one segment, not a walk up the path, and refused the foreign id.
    EXPECT_EQ(r.error(), SyncError(SyncError::Unauthorized{}));
    EXPECT_EQ(peer->requests_to("POST", "/v1/devices/dev%2F..%2Fx/events").size(), 1u);
}

TEST_F(EventUploadTest, ATokenOfAnotherDeviceIsRefused) {
    auto other = linked();
    device.device_id = other.device.device_id;
    append(1);

    auto r = upload();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), SyncError(SyncError::Unauthorized{}));
    EXPECT_EQ(unsynced_seqs().size(), 1u);
}

TEST_F(EventUploadTest, ABatchSentAgainIsStoredOnce) {
    append(3);
    ASSERT_TRUE(upload());
    exec("UPDATE events SET synced = 0");  // as if the acknowledgement had been lost

    auto again = upload();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 3u);
    auto stored = testpeer::uploaded_events(peer->store(), device.device_id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 3u);
}

TEST_F(EventUploadTest, AnUnreadableBatchFailsWithoutARequest) {
    append(2);
    exec("INSERT INTO events (seq, event_id, occurred_at, local_tz, type, payload) "
         "VALUES (-7, 'bad', '2026-12-16T02:00:00Z', 'UTC', 'violation', '{}')");

    auto r = upload();
    ASSERT_FALSE(r);
    const auto* db = r.error().get_if<SyncError::Database>();
    ASSERT_NE(db, nullptr) << fmt_sync_error(r.error());
    EXPECT_EQ(db->message.rfind("DatabaseError(", 0), 0u) << db->message;
    EXPECT_TRUE(peer->requests().empty());
}

TEST_F(EventUploadTest, AFailedMarkingIsReturnedAtOnce) {
    append(2);
    exec("CREATE TRIGGER refuse_marking BEFORE UPDATE ON events BEGIN SELECT RAISE(ABORT, 'read-only log'); END");

    auto r = upload();
    ASSERT_FALSE(r);
    const auto* db = r.error().get_if<SyncError::Database>();
    ASSERT_NE(db, nullptr) << fmt_sync_error(r.error());
    EXPECT_EQ(db->message.rfind("Failed to mark synced: Database error: ", 0), 0u) << db->message;
    EXPECT_NE(db->message.find("read-only log"), std::string::npos);
    EXPECT_EQ(requests_to(events_path()), 1u);
}
