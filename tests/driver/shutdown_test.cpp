// End of session: agent_stopped first, then the last upload on its own thread, against
// the test peer.
#include "desktop/driver/shutdown.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop/driver/driver_state.hpp"
#include "tests/driver/support/peer_driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"
#include "testpeer/routes_uploads.hpp"

using namespace dw;
using namespace std::chrono_literals;

namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr const char* kThreadName = "dw-shutdown-syn";

bool thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

class OsShutdown : public test::PeerDriverFixture {
protected:
    void append_two(DriverState& s) {
        for (const char* type : {"grace_started", "grace_resolved"})
            ASSERT_TRUE(append_event(*s.events, type, s.clock.now_utc(), "Europe/Berlin", json::Sorted::object()));
    }
    static std::size_t unsynced(EventLog& log) {
        auto rows = unsynced_events(log, 1000);
        EXPECT_TRUE(rows);
        return rows ? rows->size() : 0;
    }
    std::size_t event_requests() const { return peer->requests_to("POST", device_path("/events")).size(); }

    // Holds every event request back for `delay`.
    void hang_peer(std::chrono::milliseconds delay) {
        testpeer::Fault fault;
        fault.method = "POST";
        fault.path = device_path("/events");
        fault.delay = delay;
        fault.count = 0;
        peer->script_fault(fault);
    }
};

}  // namespace

TEST_F(OsShutdown, RecordsTheStopThenUploadsAndResumesOnCompletion) {
    store_creds();
    auto driver = started_driver();
    auto& s = driver->state();
    append_two(s);
    const Instant now = s.clock.now_utc();

    const auto begun = std::chrono::steady_clock::now();
    handle_os_shutdown(s, now);
    // The completion message ends the wait, long before the two seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1500ms);

    const auto rows = test::stored_events(*s.events);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (test::StoredEvent{"agent_stopped", R"({"reason":"os_shutdown"})", "Europe/Berlin",
                                          format_rfc3339_offset(now)}));
    EXPECT_EQ(unsynced(*s.events), 0u);
    // The stop row was written before the request: it went with it.
    ASSERT_EQ(event_requests(), 1u);
    auto uploaded = testpeer::uploaded_events(peer->store(), device.device_id);
    ASSERT_TRUE(uploaded) << uploaded.error();
    ASSERT_EQ(uploaded->size(), 3u);
    EXPECT_EQ(uploaded->back().type, "agent_stopped");

    // A shutdown cancelled and started again repeats the whole sequence.
    handle_os_shutdown(s, now + 1min);
    const auto again = test::stored_events(*s.events);
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[3].type, "agent_stopped");
    EXPECT_EQ(event_requests(), 2u);
    EXPECT_EQ(unsynced(*s.events), 0u);
    EXPECT_EQ(driver->run_pass(), PassOutcome::Continue);  // the driver carries on
}

TEST_F(OsShutdown, WithoutADevicePartOrAThreadOnlyTheRowIsWritten) {
    enum class Creds { None, Unreadable, SessionOnly, Linked };
    struct Case {
        const char* what;
        Creds creds;
        bool thread_fails = false;
    };
    const Case cases[] = {
        {"no credentials.json", Creds::None},
        {"an unreadable credentials.json", Creds::Unreadable},
        {"a session part only", Creds::SessionOnly},
        {"the thread cannot be started", Creds::Linked, true},
    };
    for (const auto& c : cases) {
        const auto path = dir.path() / CREDENTIALS_FILE;
        std::filesystem::remove(path);
        if (c.creds == Creds::Unreadable) std::ofstream(path) << "{not json";
        if (c.creds == Creds::SessionOnly) {
            StoredAllCreds session_only;
            session_only.session = SessionCreds{"jwt", "refresh", peer->base_url(), std::nullopt, false, 0, std::nullopt};
            ASSERT_TRUE(save_all_creds(path, session_only));
        }
        if (c.creds == Creds::Linked) store_creds();
        auto driver = started_driver();
        auto& s = driver->state();
        int waits = 0;
        s.shutdown_wait = [&](ShutdownDoneReceiver&) { ++waits; };
        if (c.thread_fails) desktop.fail(sim::Api::CreateThread, {.times = 1});

        const auto before = test::stored_events(*s.events).size();
        handle_os_shutdown(s, s.clock.now_utc());
        const auto rows = test::stored_events(*s.events);
        ASSERT_EQ(rows.size(), before + 1) << c.what;
        EXPECT_EQ(rows.back().type, "agent_stopped") << c.what;
        EXPECT_EQ(waits, 0) << c.what;
        EXPECT_EQ(event_requests(), 0u) << c.what;
        desktop.clear_failures();
    }
}

TEST_F(OsShutdown, TheThreadOutlivesTheWaitAndTheDriver) {
    store_creds();
    auto driver = started_driver();
    auto& s = driver->state();
    append_two(s);
    hang_peer(600ms);

    ShutdownDoneReceiver kept;
    bool named = false;
    std::size_t unsynced_while_waiting = 0;
    s.shutdown_wait = [&](ShutdownDoneReceiver& done) {
        // The thread is running under its name; the driver stops waiting at once.
        for (int i = 0; i < 2000 && !(named = thread_named(kThreadName)); ++i) std::this_thread::sleep_for(1ms);
        unsynced_while_waiting = unsynced(*s.events);
        kept = std::move(done);
    };
    handle_os_shutdown(s, s.clock.now_utc());
    EXPECT_TRUE(named);
    EXPECT_EQ(unsynced_while_waiting, 3u);

    // Everything the thread uses is its own: the driver can be gone meanwhile.
    driver.reset();
    EXPECT_TRUE(kept.recv().has_value());  // the completion message, once the peer replied
    auto log = open_event_log(dir.path() / "events.db", {});
    ASSERT_TRUE(log);
    EXPECT_EQ(unsynced(*log), 0u);
}

TEST_F(OsShutdown, AHungPeerHoldsTheDriverTwoSecondsAtMost) {
    store_creds();
    auto driver = started_driver();
    auto& s = driver->state();
    hang_peer(2500ms);

    ShutdownDoneReceiver kept;
    s.shutdown_wait = [&](ShutdownDoneReceiver& done) {
        wait_for_shutdown_upload(done);
        kept = std::move(done);
    };
    const auto begun = std::chrono::steady_clock::now();
    handle_os_shutdown(s, s.clock.now_utc());
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 1900ms);
    // Back before the peer answered.
    EXPECT_EQ(unsynced(*s.events), 1u);

    // The thread goes on and finishes by itself.
    EXPECT_TRUE(kept.recv().has_value());
    EXPECT_EQ(unsynced(*s.events), 0u);
}
