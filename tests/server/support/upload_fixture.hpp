// A linked device on the test peer with its own events.db, and a back-off that records
// its sleeps instead of waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/event_log.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/server/upload_retry.hpp"
#include "tests/server/support/peer_fixture.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {

// Sleeps are recorded, and the jitter's wall clock reads a whole second (jitter 0).
struct RecordingSleeper {
    std::vector<std::chrono::milliseconds> sleeps;
    BackoffEnv env() {
        return BackoffEnv{[this](std::chrono::milliseconds d) { sleeps.push_back(d); },
                          [] { return at("2026-12-16T02:00:00Z"); }};
    }
};

class UploadTest : public PeerTest {
protected:
    TempDir dir;
    Instant now = at("2026-12-16T02:30:00Z");
    EventLog log = open_log();
    testpeer::LinkedAccount account = linked();
    StoredCredentials device{account.device.device_id, account.device.device_token, peer->base_url()};
    RecordingSleeper sleeper;

    EventLog open_log() {
        auto opened = open_event_log(dir.path() / "events.db", [this] { return now; });
        if (!opened) throw std::runtime_error(opened.error().to_string());
        return std::move(*opened);
    }

    std::string events_path() const { return "/v1/devices/" + device.device_id + "/events"; }
    std::string usage_path() const { return "/v1/devices/" + device.device_id + "/usage"; }

    void script_n(const std::string& path, int status, std::string body, std::uint32_t count) {
        peer->script_fault(fault("POST", path.c_str(), status, std::move(body), count));
    }

    // Appends `n` events of one type; returns their seqs.
    std::vector<std::uint64_t> append(int n, const char* type = "grace_started") {
        std::vector<std::uint64_t> seqs;
        for (int i = 0; i < n; ++i) {
            auto seq = append_event(log, type, now, "Europe/Berlin", json::Sorted{{"i", i}});
            EXPECT_TRUE(seq);
            if (seq) seqs.push_back(*seq);
        }
        return seqs;
    }

    std::vector<std::uint64_t> unsynced_seqs() {
        std::vector<std::uint64_t> out;
        auto rows = unsynced_events(log, 1000);
        EXPECT_TRUE(rows);
        if (rows)
            for (const auto& r : *rows) out.push_back(r.seq);
        return out;
    }

    // Runs SQL of the test's own making (rows the store would not write, triggers).
    void exec(const std::string& sql) {
        auto done = log.connection().execute_batch(sql);
        ASSERT_TRUE(done) << done.error().to_string();
    }

    std::size_t requests_to(const std::string& path) const { return peer->requests_to("POST", path).size(); }
};

inline std::vector<std::uint64_t> seq_range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = from; s <= to; ++s) out.push_back(s);
    return out;
}

}  // namespace dw::test
