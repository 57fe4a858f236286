// Pairing against the test peer: the pair start, one poll, and the pairing thread under a
// virtual clock (its outcomes, cancellation, the deadline, the approval's writes).
#include "desktop/server/pairing.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <limits>

#include "desktop/server/credentials.hpp"
#include "tests/server/support/closed_port.hpp"
#include "tests/server/support/fake_pairing_clock.hpp"
#include "tests/server/support/key_dir.hpp"
#include "tests/server/support/peer_fixture.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "tests/support/temp_dir.hpp"
#include "testpeer/pairing_control.hpp"

using namespace dw;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::string approved_body(const char* refresh_token) {
    return std::string(R"({"status":"approved","device_id":"dev_1","device_token":"dt","session_jwt":"jwt",)") +
           R"("refresh_token":)" + refresh_token + "}";
}

class PairingTest : public dw::test::PeerTest {
protected:
    dw::test::TempDir dir;
    std::shared_ptr<dw::test::RecordingAppHandle> app = std::make_shared<dw::test::RecordingAppHandle>(dir.path());
    std::shared_ptr<PendingPairingSlot> slot = std::make_shared<PendingPairingSlot>();
    std::shared_ptr<dw::test::FakePairingClock> clock = std::make_shared<dw::test::FakePairingClock>();
    int driver_starts = 0;
    std::optional<StoredAllCreds> creds_at_driver_start;

    std::filesystem::path creds_path() const { return dir.path() / CREDENTIALS_FILE; }

    PairStartResponse start() {
        auto started = pair_start(client, peer->base_url(), "Desk", "1.2.3");
        EXPECT_TRUE(started) << (started ? "" : fmt_sync_error(started.error()));
        return started ? *started : PairStartResponse{};
    }

    // The thread's inputs as start_pairing builds them, with the pending pairing stored.
    PairingThreadInputs inputs(const PairStartResponse& started, std::uint64_t interval_secs) {
        PendingPairing pending{started.pair_url};
        EXPECT_TRUE(slot->with([&](std::optional<PendingPairing>& p) { p = pending; }));
        PairingThreadInputs in;
        in.base_url = peer->base_url();
        in.poll_token = started.poll_token;
        in.data_dir = dir.path();
        in.poll_interval = pairing_poll_interval(interval_secs);
        in.deadline = clock->now() + kPairingLifetime;
        in.cancelled = pending.cancelled;
        in.pending_pairing = slot;
        in.app = app;
        in.start_driver_if_linked = [this](OnFinished on_finished) {
            ++driver_starts;
            creds_at_driver_start = load_all_creds(creds_path());
            on_finished();
        };
        in.clock = clock;
        return in;
    }

    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& call : app->calls_of("emit")) {
            EXPECT_EQ(call.second, "null") << call.first;
            out.push_back(call.first);
        }
        return out;
    }
    std::size_t polls() const { return peer->requests_to("GET", "/v1/pair/poll").size(); }
    bool slot_empty() {
        auto empty = slot->with([](std::optional<PendingPairing>& p) { return !p.has_value(); });
        return empty && *empty;
    }
    void approve(const std::string& code, const testpeer::Profile& profile = {}) {
        auto approved = testpeer::approve_pending_pairing(peer->store(), code, std::nullopt, profile);
        ASSERT_TRUE(approved && *approved) << (approved ? "not pending" : approved.error());
    }
};

}  // namespace

TEST_F(PairingTest, StartSendsTheDeviceAndReadsTheReply) {
    dw::test::ScopedEnv name("COMPUTERNAME", "  Night Desk  ");
    auto started = pairing_start_task(peer->base_url(), "0.4.2");
    ASSERT_TRUE(started) << fmt_sync_error(started.error());
    EXPECT_FALSE(started->poll_token.empty());
    EXPECT_EQ(testpeer::pairing_code_from_url(started->pair_url), started->code);
    EXPECT_EQ(started->poll_interval_secs, 2u);

    auto sent = peer->requests_to("POST", "/v1/pair/start");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"platform":"windows","device_name":"Night Desk","app_version":"0.4.2"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].header("Authorization"));
    auto pairing = peer->store().pairing(started->code);
    ASSERT_TRUE(pairing && *pairing);
    EXPECT_EQ((**pairing).device.name, "Night Desk");
    EXPECT_EQ((**pairing).status, "pending");
}

TEST_F(PairingTest, StartRepliesThatCannotBeUsedAreErrors) {
    const std::string ok_head = R"({"code":"c","poll_token":"p","pair_url":"u",)";
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<std::uint64_t> interval;  // success: the interval read
        const char* http_prefix;                 // SyncError::Http
        std::optional<std::uint16_t> server;     // SyncError::Server status
    };
    const Case cases[] = {
        {"extra keys are ignored", 200, ok_head + R"("expires_at":"x","poll_interval_secs":0,"x":[1]})", 0u, nullptr, {}},
        {"expires_at missing", 200, ok_head + R"("poll_interval_secs":5})", {}, "error decoding response body: missing field `expires_at`", {}},
        {"negative interval", 200, ok_head + R"("expires_at":"x","poll_interval_secs":-1})", {}, "error decoding response body", {}},
        {"fractional interval", 200, ok_head + R"("expires_at":"x","poll_interval_secs":1.5})", {}, "error decoding response body", {}},
        {"key given twice", 200, ok_head + R"("code":"d","expires_at":"x","poll_interval_secs":1})", {}, "error decoding response body", {}},
        {"not JSON", 200, "<html>", {}, "error decoding response body", {}},
        {"a poll token with a line break", 200,
         R"({"code":"c","poll_token":"p\r\nX-Injected: yes","pair_url":"u","expires_at":"x","poll_interval_secs":1})", {},
         "error decoding response body: invalid value: a string with characters no token holds", {}},
        {"server error", 503, "down for the night", {}, nullptr, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script("POST", "/v1/pair/start", c.status, c.body);
        auto started = pair_start(client, peer->base_url(), "Desk", "1.2.3");
        if (c.interval) {
            ASSERT_TRUE(started) << fmt_sync_error(started.error());
            EXPECT_EQ(started->poll_interval_secs, *c.interval);
            continue;
        }
        ASSERT_FALSE(started);
        if (c.server) {
            EXPECT_EQ(started.error(), SyncError(SyncError::Server{c.body, *c.server}));
            EXPECT_EQ(fmt_sync_error(started.error()), "Server error (HTTP 503): down for the night");
        } else {
            const auto* http = started.error().get_if<SyncError::Http>();
            ASSERT_TRUE(http);
            EXPECT_THAT(http->message, ::testing::StartsWith(c.http_prefix));
        }
    }
}

TEST_F(PairingTest, OnePollMapsTheReply) {
    using Status = PairPollStatus;
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::optional<Status> expected;
        std::optional<SyncError> error;  // compared whole, except Http by kind
    };
    const Case cases[] = {
        {"pending", 200, R"({"status":"pending"})", Status{Status::Pending{}}, {}},
        {"pending with nulls", 200, R"({"status":"pending","device_id":null,"session_jwt":null})", Status{Status::Pending{}}, {}},
        {"claimed", 200, R"({"status":"claimed","extra":1})", Status{Status::Claimed{}}, {}},
        {"expired", 200, R"({"status":"expired"})", Status{Status::Expired{}}, {}},
        {"approved", 200, approved_body(R"("rt")"), Status{Status::Approved{"dev_1", "dt", "jwt", "rt"}}, {}},
        {"approved with a null token", 200, approved_body("null"), {}, missing_credentials_error()},
        {"approved without a token", 200, R"({"status":"approved","device_id":"d","device_token":"t","session_jwt":"j"})", {},
         missing_credentials_error()},
        {"other letter case", 200, R"({"status":"Approved"})", {}, SyncError(SyncError::Server{"unknown pairing status: Approved", 200})},
        {"surrounding space", 200, R"({"status":" pending"})", {}, SyncError(SyncError::Server{"unknown pairing status:  pending", 200})},
        {"refused poll token", 401, R"({"error":"no"})", {}, SyncError(SyncError::Unauthorized{})},
        {"server error", 500, "", {}, SyncError(SyncError::Server{"", 500})},
        {"status missing", 200, R"({"device_id":"d"})", {}, SyncError(SyncError::Http{})},
        {"status twice", 200, R"({"status":"pending","status":"approved"})", {}, SyncError(SyncError::Http{})},
        {"not JSON", 200, "pending", {}, SyncError(SyncError::Http{})},
        // Tokens and the device id go into headers and paths: only plain token text.
        {"a device id with a line break", 200,
         R"({"status":"approved","device_id":"d\r\nX: y","device_token":"t","session_jwt":"j","refresh_token":"r"})", {},
         SyncError(SyncError::Http{})},
        {"a session token with a NUL", 200,
         R"({"status":"approved","device_id":"d","device_token":"t","session_jwt":"j\u0000","refresh_token":"r"})", {},
         SyncError(SyncError::Http{})},
        {"a refresh token with a tab", 200, approved_body(R"("r\tt")"), {}, SyncError(SyncError::Http{})},
        {"a device token with a space", 200,
         R"({"status":"approved","device_id":"d","device_token":"t t","session_jwt":"j","refresh_token":"r"})", {},
         SyncError(SyncError::Http{})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        script("GET", "/v1/pair/poll", c.status, c.body);
        auto polled = poll_pairing_status(client, peer->base_url(), "poll-token-1");
        auto sent = peer->requests_to("GET", "/v1/pair/poll");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].header("Authorization"), "Bearer poll-token-1");
        EXPECT_EQ(sent[0].query, "");
        EXPECT_EQ(sent[0].body, "");
        if (c.expected) {
            ASSERT_TRUE(polled) << fmt_sync_error(polled.error());
            EXPECT_EQ(*polled, *c.expected);
        } else if (c.error->is<SyncError::Http>()) {
            ASSERT_FALSE(polled);
            EXPECT_TRUE(polled.error().is<SyncError::Http>()) << fmt_sync_error(polled.error());
        } else {
            ASSERT_FALSE(polled);
            EXPECT_EQ(polled.error(), *c.error) << fmt_sync_error(polled.error());
        }
    }
}

TEST(PairingPollInterval, AtLeastOneSecondAndNeverBeyondThePairing) {
    EXPECT_EQ(pairing_poll_interval(0), 1s);
    EXPECT_EQ(pairing_poll_interval(5), 5s);
    EXPECT_EQ(pairing_poll_interval(900), 900s);
    EXPECT_EQ(pairing_poll_interval(std::numeric_limits<std::uint64_t>::max()), kPairingLifetime);
}

// Each row runs one pairing thread to its end against the peer. Scripted poll replies come
// first; after them the peer answers for real ("pending" until the row approves the
// pairing during one of the sleeps).
TEST_F(PairingTest, ThreadOutcomes) {
    struct Reply {
        int status;
        std::string body;
    };
    struct Case {
        const char* name;
        std::uint64_t interval;
        std::vector<Reply> replies;
        std::size_t approve_in_sleep;  // 0: never
        bool unreachable;
        std::vector<std::chrono::nanoseconds> sleeps;
        std::size_t polls;
        std::vector<std::string> events;
        bool linked;
    };
    const std::vector<std::string> expired{"pairing-expired"};
    const std::vector<std::string> connected{"session-connected"};
    const Case cases[] = {
        {"pending until the deadline", 400, {}, 0, false, {400s, 400s, 100s}, 2, expired, false},
        {"approved on the second poll", 5, {}, 2, false, {5s, 5s}, 2, connected, true},
        {"claimed", 5, {{200, R"({"status":"claimed"})"}}, 0, false, {5s}, 1, expired, false},
        {"expired", 5, {{200, R"({"status":"expired"})"}}, 0, false, {5s}, 1, expired, false},
        {"refused poll token", 5, {{401, ""}}, 0, false, {5s}, 1, expired, false},
        {"server errors are polled again", 5, {{500, ""}, {404, "{}"}, {200, "not json"}}, 4, false, {5s, 5s, 5s, 5s}, 4,
         connected, true},
        {"unknown statuses are polled again", 5, {{200, R"({"status":"Approved"})"}, {200, R"({"status":"done"})"}}, 3,
         false, {5s, 5s, 5s}, 3, connected, true},
        {"approval with a null token saves nothing", 450, {{200, approved_body("null")}}, 0, false, {450s, 450s}, 1,
         expired, false},
        {"unreachable server until the deadline", 300, {}, 0, true, {300s, 300s, 300s}, 0, expired, false},
        {"interval 0 polls every second", 0, {}, 3, false, {1s, 1s, 1s}, 3, connected, true},
        {"interval past the deadline expires without a poll", 5000, {}, 0, false, {900s}, 0, expired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer->clear_requests();
        app->clear();
        driver_starts = 0;
        ASSERT_TRUE(delete_credentials(creds_path()));
        clock = std::make_shared<dw::test::FakePairingClock>();

        const auto started = start();
        for (const auto& r : c.replies) script("GET", "/v1/pair/poll", r.status, r.body);
        auto in = inputs(started, c.interval);
        if (c.unreachable) in.base_url = dw::test::unreachable_base_url();
        clock->on_sleep([&](std::size_t n) {
            if (n == c.approve_in_sleep) approve(started.code);
        });

        pairing_poll_task(std::move(in));

        EXPECT_EQ(clock->sleeps(), c.sleeps);
        EXPECT_EQ(polls(), c.polls);
        EXPECT_EQ(events(), c.events);
        EXPECT_TRUE(slot_empty());
        EXPECT_EQ(driver_starts, c.linked ? 1 : 0);
        auto creds = load_all_creds(creds_path());
        EXPECT_EQ(creds.has_value(), c.linked);
        if (c.linked) {
            ASSERT_TRUE(creds->session && creds->device);
            EXPECT_EQ(creds_at_driver_start, creds) << "the driver start came before both parts were written";
        }
        peer->clear_faults();
    }
}

TEST_F(PairingTest, CancellingDuringASleepSendsAndEmitsNothing) {
    for (std::size_t cancel_in : {1u, 3u}) {
        SCOPED_TRACE(cancel_in);
        peer->clear_requests();
        clock = std::make_shared<dw::test::FakePairingClock>();
        const auto started = start();
        auto in = inputs(started, 5);
        auto flag = in.cancelled;
        clock->on_sleep([&](std::size_t n) {
            if (n == cancel_in) flag->raise();
        });

        pairing_poll_task(std::move(in));

        EXPECT_EQ(clock->sleeps().size(), cancel_in);
        EXPECT_EQ(polls(), cancel_in - 1);
        EXPECT_THAT(events(), IsEmpty());
        EXPECT_FALSE(slot_empty()) << "the canceller owns the slot";
        EXPECT_EQ(driver_starts, 0);
        EXPECT_FALSE(load_all_creds(creds_path()));
    }
}

// The thread empties the slot only while it holds its own pairing, so a newer sign-in that
// replaced it stays in place and can still be cancelled or opened again.
TEST_F(PairingTest, EndingLeavesANewerPendingPairingInPlace) {
    struct Case {
        const char* name;
        bool slot_holds_own;
        bool slot_holds_newer;
        bool poisoned;
        bool emptied;
    };
    const Case cases[] = {
        {"own pairing", true, false, false, true},
        {"newer pairing", false, true, false, false},
        {"empty slot", false, false, false, false},
        {"poisoned slot", true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingPairingSlot pending;
        PendingPairing own{"http://peer/pair/own"};
        PendingPairing newer{"http://peer/pair/newer"};
        ASSERT_TRUE(pending.with([&](std::optional<PendingPairing>& p) {
            if (c.slot_holds_own) p = own;
            if (c.slot_holds_newer) p = newer;
        }));
        if (c.poisoned) {
            EXPECT_THROW((void)pending.with([](std::optional<PendingPairing>&) { throw std::runtime_error("inside"); }),
                         std::runtime_error);
        }
        app->clear();

        expire_pairing(pending, own.cancelled, *app);

        EXPECT_EQ(events(), std::vector<std::string>{"pairing-expired"});
        EXPECT_FALSE(own.cancelled->raised());
        EXPECT_FALSE(newer.cancelled->raised());
        if (c.poisoned) {
            auto locked = pending.with([](std::optional<PendingPairing>&) {});
            ASSERT_FALSE(locked);
            EXPECT_EQ(locked.error(), "poisoned lock: another task failed inside");
            continue;
        }
        auto url = pending.with([](std::optional<PendingPairing>& p) { return p ? p->pair_url : std::string(); });
        ASSERT_TRUE(url);
        const std::string left = c.slot_holds_newer ? "http://peer/pair/newer" : "";
        EXPECT_EQ(*url, c.emptied ? "" : left);
    }
}

TEST_F(PairingTest, ApprovalWritesBothPartsWithTheProfileAndReplacesOldOnes) {
    const SessionCreds old_session{"old_jwt", "old_rt", "http://old", "old-handle", true, 99, "old_fall"};
    ASSERT_TRUE(save_all_creds(creds_path(), {old_session, StoredCredentials{"old_dev", "old_dt", "http://old"}}));
    const auto started = start();
    const testpeer::Profile profile{"night-owl", true, 12, testpeer::LatestFall{"fall_9", "2026-12-15T23:40:00Z"}};
    clock->on_sleep([&](std::size_t n) {
        if (n == 1) approve(started.code, profile);
    });

    pairing_poll_task(inputs(started, 5));

    auto creds = load_all_creds(creds_path());
    ASSERT_TRUE(creds && creds->session && creds->device);
    const auto& s = *creds->session;
    EXPECT_EQ(s.base_url, peer->base_url());
    EXPECT_EQ(s.handle, "night-owl");
    EXPECT_TRUE(s.wall_rest_opt_in);
    EXPECT_EQ(s.streak_current_days, 12u);
    EXPECT_EQ(s.last_fall_id, "fall_9");
    EXPECT_EQ(creds->device->base_url, peer->base_url());
    // The peer accepts what was stored: the session token on account calls, the device token
    // on device calls.
    auto account = peer->store().account_for_session(s.session_jwt);
    ASSERT_TRUE(account && *account);
    auto device = peer->store().device_for_token(creds->device->device_token);
    ASSERT_TRUE(device && *device);
    EXPECT_EQ((**device).id, creds->device->device_id);
    EXPECT_EQ((**device).account_id, **account);
    EXPECT_EQ((**device).info.name, "Desk");
    auto refreshed = peer->store().refresh(s.refresh_token);
    EXPECT_TRUE(refreshed && *refreshed);

    auto me = peer->requests_to("GET", "/v1/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].header("Authorization"), "Bearer " + s.session_jwt);
    EXPECT_EQ(events(), std::vector<std::string>{"session-connected"});
    EXPECT_EQ(driver_starts, 1);
    EXPECT_TRUE(slot_empty());
}

TEST_F(PairingTest, ApprovalWithoutAProfileKeepsTheDefaults) {
    const auto started = start();
    script("GET", "/v1/me", 500, "profile service down");
    clock->on_sleep([&](std::size_t n) {
        if (n == 1) approve(started.code, {"night-owl", true, 12, std::nullopt});
    });

    pairing_poll_task(inputs(started, 5));

    auto creds = load_all_creds(creds_path());
    ASSERT_TRUE(creds && creds->session && creds->device);
    EXPECT_EQ(creds->session->handle, std::nullopt);
    EXPECT_FALSE(creds->session->wall_rest_opt_in);
    EXPECT_EQ(creds->session->streak_current_days, 0u);
    EXPECT_EQ(creds->session->last_fall_id, std::nullopt);
    EXPECT_EQ(peer->requests_to("POST", "/v1/auth/refresh").size(), 0u) << "a fresh session is not renewed";
    EXPECT_EQ(events(), std::vector<std::string>{"session-connected"});
}

TEST_F(PairingTest, FailedWritesAreReportedAndTheDriverStartIsStillAsked) {
    // A data folder below a plain file cannot be created.
    ASSERT_TRUE(save_all_creds(dir.path() / "file", {}));
    const auto started = start();
    auto in = inputs(started, 5);
    in.data_dir = dir.path() / "file" / "data";
    clock->on_sleep([&](std::size_t n) {
        if (n == 1) approve(started.code);
    });

    ::testing::internal::CaptureStderr();
    pairing_poll_task(std::move(in));
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_THAT(err, ::testing::HasSubstr("pairing: failed to save session credentials: Failed to create credentials dir: "));
    EXPECT_THAT(err, ::testing::HasSubstr("pairing: failed to save device credentials: Failed to create credentials dir: "));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
    EXPECT_EQ(driver_starts, 1);
    EXPECT_EQ(events(), std::vector<std::string>{"session-connected"});
    EXPECT_TRUE(slot_empty());
}

TEST_F(PairingTest, WithoutADriverStartTheSessionIsAnnouncedAtOnce) {
    const auto started = start();
    auto in = inputs(started, 5);
    in.start_driver_if_linked = nullptr;
    clock->on_sleep([&](std::size_t n) {
        if (n == 1) approve(started.code);
    });
    pairing_poll_task(std::move(in));
    EXPECT_EQ(events(), std::vector<std::string>{"session-connected"});
}

namespace {

// The steady clock, telling the test when the thread first sleeps and when it has ended
// (the thread drops its inputs, this clock among them, as it ends).
class SignallingClock final : public PairingClock {
public:
    SignallingClock(std::promise<void>& sleeping, std::promise<void>& ended) : sleeping_(sleeping), ended_(ended) {}
    ~SignallingClock() override { ended_.set_value(); }
    time_point now() override { return real_->now(); }
    void sleep_for(std::chrono::nanoseconds duration, const CancelFlag& cancel) override {
        if (!told_) {
            told_ = true;
            sleeping_.set_value();
        }
        real_->sleep_for(duration, cancel);
    }

private:
    std::shared_ptr<PairingClock> real_ = steady_pairing_clock();
    std::promise<void>& sleeping_;
    std::promise<void>& ended_;
    bool told_ = false;
};

}  // namespace

TEST_F(PairingTest, CancellingWakesTheSleepingThreadAtOnce) {
    std::promise<void> sleeping;
    std::promise<void> ended;
    auto asleep = sleeping.get_future();
    auto done = ended.get_future();
    const auto started = start();
    auto in = inputs(started, 600);
    auto flag = in.cancelled;
    auto signalling = std::make_shared<SignallingClock>(sleeping, ended);
    in.deadline = signalling->now() + kPairingLifetime;
    in.clock = std::move(signalling);

    ASSERT_TRUE(start_pairing_thread(std::move(in)));
    ASSERT_EQ(asleep.wait_for(60s), std::future_status::ready);
    flag->raise();
    // Far less than the 600-second interval; the bound only keeps a broken build from hanging.
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);

    EXPECT_EQ(polls(), 0u);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_EQ(driver_starts, 0);
}
