// The whole agent against the test peer over real HTTP on loopback, in a temporary data
// folder, on a simulated desktop in virtual time (Berlin). The test moves the clock; the
// driver takes one pass after each move.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/event_log.hpp"
#include "core/time.hpp"
#include "desktop/server/credentials.hpp"
#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/e2e/support/agent_process.hpp"
#include "tests/support/temp_dir.hpp"
#include "winapi/simulator.hpp"

namespace dw::test {

inline constexpr const char* kEditorPath = "C:\\Program Files\\Microsoft VS Code\\Code.exe";
inline constexpr const char* kBrowserPath = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";

class EndToEnd : public ::testing::Test {
protected:
    // 20:30 in Berlin on a winter evening, half an hour before the default window.
    explicit EndToEnd(Instant start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 14} +
                                      std::chrono::hours(19) + std::chrono::minutes(30));
    ~EndToEnd() override;

    // The peer (again) on its port, over the same store file.
    void start_peer();
    void stop_peer();

    // A new run of the program over the data folder; the previous one ends first.
    AgentProcess& start_process();
    void end_process();

    // The browser sign-in: pair start, approval on the peer, the pairing thread's polls
    // (on a virtual clock) and the driver start that follows; true once the driver runs.
    bool pair();
    // A linked computer without the pairing: credentials for an account made on the peer.
    void link_directly();

    // Time passes; each move is followed by one pass of the driver. `active` keeps the
    // user's input fresh (usage counts only an active user).
    void step(std::chrono::nanoseconds d = std::chrono::seconds(1));
    void run_for(std::chrono::nanoseconds total, std::chrono::nanoseconds each = std::chrono::seconds(1));
    void run_until(Instant t, std::chrono::nanoseconds each = std::chrono::seconds(1));
    Instant now() const { return desktop.clocks().utc; }
    // A UTC instant from Berlin wall-clock time on a given day ("2026-12-14 23:10").
    static Instant berlin(const std::string& local);

    // An application comes to the front (the monitor sees it through its hook).
    void front(const char* image_path, const char* description);

    // The events table in seq order: (seq, type, payload).
    struct LocalEvent {
        std::uint64_t seq = 0;
        std::string event_id;
        std::string type;
        std::string payload;
        bool synced = false;
    };
    std::vector<LocalEvent> local_events();
    std::vector<std::string> local_types();
    std::vector<testpeer::UploadedEvent> peer_events();
    std::vector<testpeer::UploadedUsage> peer_usage();
    std::optional<StoredAllCreds> credentials() const;

    // Every local event reached the peer once, in seq order, and is marked synced.
    void expect_all_events_on_peer();

    TempDir dir;
    TempDir peer_dir;
    sim::Desktop desktop;
    std::unique_ptr<testpeer::Peer> peer;
    int peer_port = 0;
    std::unique_ptr<AgentProcess> process;
    std::optional<testpeer::LinkedAccount> account;  // after link_directly
    std::string device_id;                           // after pair or link_directly
    testpeer::AccountId account_id = 0;              // after pair or link_directly
    bool active = true;
};

}  // namespace dw::test
