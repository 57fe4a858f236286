// Setting apart what one account left waiting for upload, so the next never sends it.
#include "core/account_boundary.hpp"

#include <gtest/gtest.h>

#include "core/usage.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw {
namespace {

using test::at;

class AccountBoundaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_event_log(dir_.path() / "events.db", [this] { return now; });
        ASSERT_TRUE(opened) << opened.error().to_string();
        log.emplace(std::move(*opened));
    }
    std::uint64_t append(std::string_view type) {
        auto seq = append_event(*log, type, now, "Europe/Berlin", json::Sorted::object());
        EXPECT_TRUE(seq);
        return seq.value_or(0);
    }
    std::vector<std::uint64_t> waiting_events() {
        auto rows = unsynced_events(*log, 1000);
        EXPECT_TRUE(rows);
        std::vector<std::uint64_t> seqs;
        for (const auto& r : rows.value_or(std::vector<EventRow>{})) seqs.push_back(r.seq);
        return seqs;
    }
    std::vector<std::string> waiting_usage() {
        auto rows = unsynced_usage(*log, at("2030-01-01T00:00:00Z"), 1000);
        EXPECT_TRUE(rows);
        std::vector<std::string> out;
        for (const auto& r : rows.value_or(std::vector<HourlyUsageRecord>{}))
            out.push_back(hour_key_text(r.hour_start_utc) + " " + r.app_id + " " + std::to_string(r.active_seconds));
        return out;
    }

    Instant now = at("2026-12-11T14:40:00Z");
    test::TempDir dir_;
    std::optional<EventLog> log;
};

TEST_F(AccountBoundaryTest, WhatWaitsIsSetApartAndKeptInTheLog) {
    const auto sent = append("config_changed");
    ASSERT_TRUE(mark_events_synced(*log, sent));
    append("grace_started");
    append("violation");
    const Instant earlier = at("2026-12-11T13:00:00Z"), current = at("2026-12-11T14:00:00Z");
    ASSERT_TRUE(add_usage_seconds(*log, earlier, "code.exe", "Europe/Berlin", 600));
    ASSERT_TRUE(mark_usage_synced(*log, earlier, "code.exe"));
    ASSERT_TRUE(add_usage_seconds(*log, current, "code.exe", "Europe/Berlin", 300));
    ASSERT_EQ(waiting_events().size(), 2u);

    auto ended = end_account_uploads(*log);
    ASSERT_TRUE(ended) << ended.error().to_string();
    EXPECT_EQ(ended->events, 2);
    EXPECT_EQ(ended->usage_hours, 1);
    EXPECT_TRUE(waiting_events().empty());
    EXPECT_TRUE(waiting_usage().empty());
    // The rows stay for the reports.
    auto all = events_after(*log, 0);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);

    // The next account's seconds in the same hour would carry the earlier ones with them:
    // that hour goes to neither. A later hour and a new event go as usual.
    ASSERT_TRUE(add_usage_seconds(*log, current, "code.exe", "Europe/Berlin", 120));
    ASSERT_TRUE(add_usage_seconds(*log, at("2026-12-11T15:00:00Z"), "code.exe", "Europe/Berlin", 30));
    EXPECT_EQ(waiting_usage(), std::vector<std::string>{"2026-12-11T15:00:00Z code.exe 30"});
    const auto next = append("window_started");
    EXPECT_EQ(waiting_events(), std::vector<std::uint64_t>{next});

    // Nothing waiting: nothing changes.
    ASSERT_TRUE(mark_events_synced(*log, next));
    ASSERT_TRUE(end_account_uploads(*log));
    auto again = end_account_uploads(*log);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->events, 0);
    EXPECT_EQ(again->usage_hours, 0);
}

}  // namespace
}  // namespace dw
