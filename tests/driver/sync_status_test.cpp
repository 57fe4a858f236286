// The settings-sync status from start-up on, its 8-second expiry, and pending account
// settings applied when a window closes.
#include <gtest/gtest.h>

#include "desktop/driver/settings_apply.hpp"
#include "desktop/server/sync_files.hpp"
#include "tests/driver/support/scripted_night.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Call = test::RecordingAppHandle::Call;

namespace {

constexpr const char* kStartedPayload =
    R"({"night":"2026-12-14","planned_end":"2026-12-15T05:00:00Z","window":"21:00-06:00"})";

Call sync_status(const char* status) {
    return {"emit", "settings-sync-changed", fmt::format(R"({{"status":"{}","locked_until":null}})", status)};
}

AccountSettingsPayload other_computer_settings() {
    AccountSettingsPayload p;
    p.schedule.default_window = {{22, 0}, {6, 0}};
    p.schedule.weekends_off = true;
    p.grace_seconds = 120;
    p.mode = Mode::Hardcore;
    return p;
}

class SyncStatus : public test::ScriptedNight {
protected:
    std::vector<Call> statuses() const {
        std::vector<Call> out;
        for (auto& c : app->calls_of("emit"))
            if (c.first == "settings-sync-changed") out.push_back(std::move(c));
        return out;
    }
    void sync_files(std::int64_t server_version, bool dirty, std::optional<std::int64_t> pending_version) {
        write(SYNC_STATE_FILE, serialize_sync_state({server_version, dirty, std::nullopt}));
        if (pending_version) write(PENDING_SETTINGS_FILE, serialize_pending_settings({other_computer_settings(), *pending_version}));
    }
};

TEST_F(SyncStatus, StartUpEmitsTheBaseStatus) {
    struct Case {
        bool pending;
        bool window_open;
        bool dirty;
        const char* status;
    };
    const Case cases[] = {
        {true, false, false, "pending_after_curfew"}, {false, true, true, "pending_after_curfew"},
        {false, true, false, "idle"},                 {false, false, true, "offline"},
        {false, false, false, "idle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pending " << c.pending << " window " << c.window_open << " dirty " << c.dirty);
        reset_folder();
        sync_files(3, c.dirty, c.pending ? std::optional<std::int64_t>(4) : std::nullopt);
        if (c.window_open) append("window_started", test::at("2026-12-14T20:00:00Z"), kStartedPayload);
        // Before the window's start unless a window is resumed.
        desktop.set_wall(test::at(c.window_open ? "2026-12-14T22:30:00Z" : "2026-12-14T19:30:00Z"));
        start();
        EXPECT_EQ(state().open_window.has_value(), c.window_open);
        EXPECT_EQ(statuses(), std::vector<Call>{sync_status(c.status)});
        EXPECT_EQ(state().shared_status->sync_status(), (SettingsSyncStatus{c.status, std::nullopt}));
    }
}

TEST_F(SyncStatus, PendingSettingsWhenTheWindowEnds) {
    struct Case {
        const char* what;
        std::int64_t known_version;
        bool dirty;
        bool adopted;
    };
    const Case cases[] = {
        {"newer than the known version", 6, false, true},
        {"the known version", 7, false, false},
        {"a local edit waits to be pushed", 6, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_folder();
        sync_files(c.known_version, c.dirty, 7);
        desktop.set_wall(test::at("2026-12-15T04:55:00Z"));  // late in the window
        start();
        ASSERT_TRUE(state().pending_settings);
        run_until(test::at("2026-12-15T05:00:00Z"), 1s);
        EXPECT_FALSE(state().pending_settings);
        EXPECT_FALSE(file(PENDING_SETTINGS_FILE));

        const auto saved = parse_config(file("config.json").value_or(""));
        ASSERT_TRUE(saved);
        const auto sync = parse_sync_state(file(SYNC_STATE_FILE).value_or(""));
        ASSERT_TRUE(sync);
        if (c.adopted) {
            EXPECT_EQ(local_payload(state().config), other_computer_settings());
            EXPECT_EQ(local_payload(*saved), other_computer_settings());
            EXPECT_EQ(*sync, (SyncState{7, false, other_computer_settings()}));
            // The counters and the watched list stay.
            EXPECT_EQ(saved->watched_apps, test::watching_config().watched_apps);
            EXPECT_EQ(statuses().back(), sync_status("updated_elsewhere"));
            EXPECT_EQ(state().sync_status_reset_at, test::at("2026-12-15T05:00:08Z"));
        } else {
            EXPECT_EQ(local_payload(*saved), local_payload(test::watching_config()));
            EXPECT_EQ(*sync, (SyncState{c.known_version, c.dirty, std::nullopt}));
            EXPECT_EQ(statuses().size(), 1u);  // only start-up's
        }
    }
}

TEST_F(SyncStatus, TransientStatusReturnsToTheBaseAfterEightSeconds) {
    sync_files(6, false, 7);
    append("window_started", test::at("2026-12-14T20:00:00Z"), kStartedPayload);
    desktop.set_wall(test::at("2026-12-15T04:59:59.900Z"));
    start();
    step(100ms);  // the end of the resumed window at 05:00:00
    app->clear();
    run_until(test::at("2026-12-15T05:00:07.900Z"), 100ms);
    EXPECT_TRUE(statuses().empty());
    EXPECT_EQ(state().shared_status->sync_status().status, "updated_elsewhere");
    step(100ms);
    EXPECT_EQ(statuses(), std::vector<Call>{sync_status("idle")});
    EXPECT_FALSE(state().sync_status_reset_at);
    run_for(10s, 100ms);
    EXPECT_EQ(statuses().size(), 1u);
}

TEST_F(SyncStatus, PendingSettingsAdoptedWhileStartUpClosesAWindow) {
    sync_files(6, false, 7);
    append("window_started", test::at("2026-12-14T20:00:00Z"), kStartedPayload);
    desktop.set_wall(test::at("2026-12-15T07:00:00Z"));
    start();
    EXPECT_EQ(rows().back().type, "window_completed");
    EXPECT_EQ(local_payload(state().config), other_computer_settings());
    // Emitted once; start-up's own status is left out.
    EXPECT_EQ(statuses(), std::vector<Call>{sync_status("updated_elsewhere")});
    run_for(8s, 100ms);
    EXPECT_EQ(statuses(), (std::vector<Call>{sync_status("updated_elsewhere"), sync_status("idle")}));
}

}  // namespace
