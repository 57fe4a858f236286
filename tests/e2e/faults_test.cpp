// Bad input and faults around the whole agent: a peer that answers garbage, errors,
// slowly or not at all; events.db locked by another connection; state files replaced by
// garbage between runs. The agent keeps enforcing, loses no event, sends none twice and
// says on standard error what happened.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "core/event_log_sqlite.hpp"
#include "core/files.hpp"
#include "tests/e2e/support/e2e_fixture.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

class Faults : public test::EndToEnd {
protected:
    void SetUp() override {
        link_directly();
        start_process();
        ASSERT_TRUE(process->start_driver_if_linked());
        run_until(berlin("2026-12-14 23:05"), 30s);
        ASSERT_FALSE(peer_events().empty());  // window_started went up while the peer was well
    }

    std::string events_path() const { return "/v1/devices/" + device_id + "/events"; }

    void script_events(int status, std::string body, std::uint32_t count, std::chrono::milliseconds delay = {}) {
        testpeer::Fault f;
        f.method = "POST";
        f.path = events_path();
        f.status = status;
        f.body = std::move(body);
        f.count = count;
        f.delay = delay;
        peer->script_fault(f);
    }

    // The editor comes up and stays past its grace: the fall must be recorded.
    void fall_in_front() {
        front(test::kEditorPath, "Visual Studio Code");
        run_for(6min, 1s);
        const auto types = local_types();
        EXPECT_EQ(std::count(types.begin(), types.end(), "violation"), 1);
    }

    // Every event id the peer received in a request body, counted.
    std::size_t times_sent(const std::string& event_id) {
        std::size_t n = 0;
        for (const auto& r : peer->requests_to("POST", events_path()))
            if (r.body.find(event_id) != std::string::npos) ++n;
        return n;
    }
};

enum class PeerTrouble { Garbage, ServerErrors, Gone };

struct PeerFault {
    const char* name;
    PeerTrouble trouble;
    const char* said;  // on standard error meanwhile
};

void PrintTo(const PeerFault& f, std::ostream* os) { *os << f.name; }

class PeerFaults : public Faults, public ::testing::WithParamInterface<PeerFault> {
protected:
    void begin(PeerTrouble t) {
        switch (t) {
            case PeerTrouble::Garbage: return script_events(200, "<html>upstream error</html>", 0);
            case PeerTrouble::ServerErrors: return script_events(500, "{\"error\":\"boom\"}", 0);
            case PeerTrouble::Gone: return stop_peer();
        }
    }
    void end(PeerTrouble t) {
        if (t == PeerTrouble::Gone) start_peer();
        else peer->clear_faults();
    }
};

TEST_P(PeerFaults, EnforcementGoesOnAndEveryEventArrivesOnce) {
    const PeerFault& c = GetParam();
    const auto acknowledged = local_events();  // window_started, taken by the well peer
    peer->clear_requests();
    testing::internal::CaptureStderr();
    begin(c.trouble);
    fall_in_front();
    run_for(5min, 10s);
    end(c.trouble);
    run_for(20min, 10s);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    expect_all_events_on_peer();
    // What the peer had acknowledged is never offered again.
    for (const auto& e : acknowledged) {
        EXPECT_TRUE(e.synced);
        EXPECT_EQ(times_sent(e.event_id), 0u) << e.type;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peer, PeerFaults,
    ::testing::Values(PeerFault{"garbage", PeerTrouble::Garbage, "event sync failed (1 consecutive): "},
                      PeerFault{"server_errors", PeerTrouble::ServerErrors,
                                "event sync failed (1 consecutive): Sync failed after retries"},
                      PeerFault{"gone", PeerTrouble::Gone,
                                "event sync failed (1 consecutive): Sync failed after retries"}),
    [](const ::testing::TestParamInfo<PeerFault>& info) { return std::string(info.param.name); });

// A reply slower than the client waits: the batch is sent again, the peer keeps it once.
TEST_F(Faults, SlowPeer) {
    script_events(0, "", 1, 5s);
    fall_in_front();
    run_for(5min, 10s);
    expect_all_events_on_peer();
}

// Another program holds events.db's write lock for longer than the busy timeout while
// the fall happens: the rows wait in memory and are written, in order, once it lets go.
// The driver waits a tenth of a second for the lock instead of 5 s: how long it waits is
// the event log's own tests' concern, not this one's.
TEST_F(Faults, EventLogLockedByAnotherConnection) {
    process->driver.inspect([](DriverState& s) { EXPECT_TRUE(s.events->connection().set_busy_timeout(100)); });
    auto blocker = sqlite::Connection::open((dir.path() / "events.db").string(),
                                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
    ASSERT_TRUE(blocker);
    ASSERT_TRUE(blocker->execute_batch("BEGIN EXCLUSIVE"));

    testing::internal::CaptureStderr();
    front(test::kEditorPath, "Visual Studio Code");
    step(1s);  // grace_started cannot be written
    ASSERT_TRUE(blocker->execute_batch("COMMIT"));
    run_for(6min, 1s);
    run_for(3min, 10s);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("grace_started"), std::string::npos) << err;
    const auto types = local_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "grace_started"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "violation"), 1);
    EXPECT_LT(std::find(types.begin(), types.end(), "grace_started"), std::find(types.begin(), types.end(), "violation"));
    expect_all_events_on_peer();
}

// The driver's state files are replaced by garbage while the program is down inside the
// window: the next run still enforces.
TEST_F(Faults, StateFilesReplacedByGarbage) {
    front(test::kEditorPath, "Visual Studio Code");
    run_for(60s, 1s);
    end_process();
    for (const char* name : {"grace_state.json", "alive.json", "open_window.json", "night_state.json",
                             "settings_sync_state.json", "pending_settings.json"})
        ASSERT_TRUE(write_file_atomic(dir.path() / name, "\x01{not json"));
    desktop.advance(10s);

    testing::internal::CaptureStderr();
    start_process();
    ASSERT_TRUE(process->start_driver_if_linked());
    run_for(6min, 1s);
    run_for(3min, 10s);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("Resuming a downtime window a previous run left open"), std::string::npos) << err;
    const auto types = local_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), "window_started"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "violation"), 1);
    expect_all_events_on_peer();
}

}  // namespace
