#include "desktop/driver/status.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/catalog.hpp"
#include "desktop/driver/watched_catalog.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "tests/support/temp_dir.hpp"
#include "windows/time_zone.hpp"

using namespace dw;
using namespace std::chrono_literals;
using Call = test::RecordingAppHandle::Call;

namespace {

const LocalDate kOpenNight{date::year{2026}, date::month{12}, date::day{14}};
// 23:10 local in Berlin (UTC+1 in December).
const Instant kGraceStart = test::at("2026-12-14T22:10:00Z");
const OpenWindow kOpen{kOpenNight, test::at("2026-12-14T20:00:00Z"), test::at("2026-12-15T05:00:00Z"), "Europe/Berlin"};

std::string null_fields(const char* state, int streak, const char* tail) {
    return std::string(R"({"state":")") + state + R"(","streak":)" + std::to_string(streak) +
           R"(,"grace_remaining_seconds":null,"grace_total_seconds":null,"watched_app_in_grace":null,)"
           R"("grace_paused":false,"override_remaining_seconds":null,"overridden_app":null,)" +
           tail;
}

}  // namespace

TEST(StatusSnapshot, ByState) {
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    Config config;
    Config strict;
    strict.strict_mode = true;
    Config all_used;
    all_used.pauses_used_this_month = 4;
    all_used.overrides_remaining_this_month = 0;
    all_used.paused_today = true;
    Config over_used;
    over_used.pauses_used_this_month = 9;

    const state::Grace running{kGraceStart, "idea64.exe", {}, false, std::nullopt, std::nullopt};
    state::Grace paused{kGraceStart, "idea64.exe", {4, 0}, true, PauseReason::ForegroundAway, kGraceStart + 4s};
    const state::Overridden override_cursor{"cursor.exe", kGraceStart + 1800s, true};
    const state::Overridden override_unknown{"tool.exe", kGraceStart + 1800s, true};

    struct Case {
        const char* what;
        EnforcementState state;
        const Config* config;
        std::optional<OpenWindow> open;
        Instant now;
        std::string want;
    };
    const char* window = R"("current_window":{"start":"21:00","end":"06:00"})";
    const Case cases[] = {
        {"idle at noon", state::Idle{}, &config, std::nullopt, test::at("2026-12-14T11:00:00Z"),
         null_fields("idle", 12, R"("overrides_remaining":2,"pauses_remaining":4,"current_window":null,"paused_today":false})")},
        {"inside the window without an open record", state::Idle{}, &config, std::nullopt, test::at("2026-12-15T01:00:00Z"),
         null_fields("idle", 12, R"("overrides_remaining":2,"pauses_remaining":4,)") + window + R"(,"paused_today":false})"},
        {"open record outside the window hours", state::Monitoring{}, &config, kOpen, test::at("2026-12-15T11:00:00Z"),
         null_fields("monitoring", 12, R"("overrides_remaining":2,"pauses_remaining":4,)") + window + R"(,"paused_today":false})"},
        {"grace running for 10.6 s", running, &config, kOpen, kGraceStart + 10600ms,
         R"({"state":"grace","streak":12,"grace_remaining_seconds":290,"grace_total_seconds":300,)"
         R"("watched_app_in_grace":"IntelliJ IDEA","grace_paused":false,"override_remaining_seconds":null,)"
         R"("overridden_app":null,"overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"grace in strict mode", running, &strict, kOpen, kGraceStart + 1s,
         R"({"state":"grace","streak":12,"grace_remaining_seconds":0,"grace_total_seconds":0,)"
         R"("watched_app_in_grace":"IntelliJ IDEA","grace_paused":false,"override_remaining_seconds":null,)"
         R"("overridden_app":null,"overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"grace with the clock set back", running, &config, kOpen, kGraceStart - 20s,
         R"({"state":"grace","streak":12,"grace_remaining_seconds":300,"grace_total_seconds":300,)"
         R"("watched_app_in_grace":"IntelliJ IDEA","grace_paused":false,"override_remaining_seconds":null,)"
         R"("overridden_app":null,"overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"grace paused", paused, &config, kOpen, kGraceStart + 60s,
         R"({"state":"grace","streak":12,"grace_remaining_seconds":null,"grace_total_seconds":null,)"
         R"("watched_app_in_grace":null,"grace_paused":true,"override_remaining_seconds":null,)"
         R"("overridden_app":null,"overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"overridden at 23:20:30", override_cursor, &config, kOpen, kGraceStart + 630s,
         R"({"state":"overridden","streak":12,"grace_remaining_seconds":null,"grace_total_seconds":null,)"
         R"("watched_app_in_grace":null,"grace_paused":false,"override_remaining_seconds":1170,)"
         R"("overridden_app":"Cursor","overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"override past its end, app not in the catalog", override_unknown, &config, kOpen, kGraceStart + 1900s,
         R"({"state":"overridden","streak":12,"grace_remaining_seconds":null,"grace_total_seconds":null,)"
         R"("watched_app_in_grace":null,"grace_paused":false,"override_remaining_seconds":0,)"
         R"("overridden_app":"tool.exe","overrides_remaining":2,"pauses_remaining":4,)" + std::string(window) + R"(,"paused_today":false})"},
        {"violation shows streak 0", state::Violation{kGraceStart + 300s}, &config, kOpen, kGraceStart + 400s,
         null_fields("violation", 0, R"("overrides_remaining":2,"pauses_remaining":4,)") + window + R"(,"paused_today":false})"},
        {"allowances used up, paused tonight", state::Monitoring{}, &all_used, kOpen, kGraceStart,
         null_fields("monitoring", 12, R"("overrides_remaining":0,"pauses_remaining":0,)") + window + R"(,"paused_today":true})"},
        {"more pauses used than exist", state::Resolved{}, &over_used, std::nullopt, test::at("2026-12-14T11:00:00Z"),
         null_fields("resolved", 12, R"("overrides_remaining":2,"pauses_remaining":0,"current_window":null,"paused_today":false})")},
    };
    for (const auto& c : cases) {
        auto s = build_status_snapshot(c.state, *c.config, 12, c.open, berlin, c.now);
        EXPECT_EQ(serialize_status_snapshot(s), c.want) << c.what;
    }
}

TEST(StatusSnapshot, TrayTitles) {
    struct Case {
        const char* what;
        StatusSnapshot snapshot;
        Instant now;
        const char* want;
    };
    auto with = [](const char* state, auto change) {
        StatusSnapshot s;
        s.state = state;
        s.streak = 12;
        change(s);
        return s;
    };
    auto none = [](StatusSnapshot&) {};
    auto running = [](std::uint32_t remaining) {
        return [remaining](StatusSnapshot& s) { s.grace_remaining_seconds = remaining; s.grace_total_seconds = 300; };
    };
    const Instant even = test::at("2026-12-14T22:10:10.9Z");
    const Instant odd = test::at("2026-12-14T22:10:11Z");
    const Case cases[] = {
        {"idle", with("idle", none), even, "12"},
        {"monitoring", with("monitoring", none), even, "12"},
        {"resolved", with("resolved", none), odd, "12"},
        {"overridden", with("overridden", none), even, "\U0001F6E1 override"},
        {"paused", with("grace", [](StatusSnapshot& s) { s.grace_paused = true; }), even, "\u23F8 paused"},
        {"running, even second", with("grace", running(290)), even, "\U0001F534 04:50"},
        {"running, odd second", with("grace", running(290)), odd, "\u26AB 04:50"},
        {"full grace", with("grace", running(300)), even, "\U0001F534 05:00"},
        {"strict", with("grace", running(0)), odd, "\u26AB 00:00"},
        {"violation", with("violation", [](StatusSnapshot& s) { s.streak = 0; }), even, "\u26A0 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(tray_title(c.snapshot, c.now), c.want) << c.what;
}

TEST(StatusSnapshot, PublishStoresAndSendsOnlyChanges) {
    test::TempDir dir;
    test::RecordingAppHandle app{dir.path()};
    Config config;
    auto shared = SharedStatus::initial(config);
    FixedClock clock{kGraceStart + 10600ms, "2026-12"};
    PublishedTexts last;
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    const state::Grace running{kGraceStart, "idea64.exe", {}, false, std::nullopt, std::nullopt};

    auto publish = [&](const EnforcementState& s) {
        publish_status(app, s, config, *shared, 12, kOpen, berlin, clock, last);
    };
    publish(running);
    ASSERT_EQ(app.calls().size(), 2u);
    EXPECT_EQ(app.calls()[0].what, "emit");
    EXPECT_EQ(app.calls()[0].first, "status-changed");
    EXPECT_EQ(app.calls()[0].second, serialize_status_snapshot(shared->snapshot()));
    EXPECT_EQ(app.calls()[1], (Call{"tray_title", "\U0001F534 04:50", ""}));
    EXPECT_EQ(shared->snapshot().grace_remaining_seconds, 290u);

    // 100 ms later nothing visible changed: nothing goes out.
    app.clear();
    clock.set(clock.now_utc() + 100ms);
    publish(running);
    EXPECT_TRUE(app.calls().empty());

    // The next second: new remaining time and the other dot.
    clock.set(kGraceStart + 11s);
    publish(running);
    ASSERT_EQ(app.calls().size(), 2u);
    EXPECT_EQ(app.calls()[1], (Call{"tray_title", "\u26AB 04:49", ""}));

    // A settings change reaches the shared view even when the snapshot did not change.
    app.clear();
    config.idle_threshold_secs = 240;
    publish(running);
    EXPECT_TRUE(app.calls().empty());
    EXPECT_EQ(shared->settings_view().idle_threshold_secs, 240u);

    // Without the tray icon the snapshot is still stored and emitted.
    test::RecordingAppHandle no_tray{dir.path(), false};
    PublishedTexts fresh;
    publish_status(no_tray, state::Violation{kGraceStart}, config, *shared, 12, kOpen, berlin, clock, fresh);
    EXPECT_EQ(no_tray.calls_of("emit").size(), 1u);
    EXPECT_TRUE(no_tray.calls_of("tray_title").empty());
    EXPECT_EQ(shared->snapshot().state, "violation");
}

TEST(StatusSnapshot, AChangeOfTheSecondsAloneGoesOutAsATick) {
    test::TempDir dir;
    test::RecordingAppHandle app{dir.path()};
    Config config;
    auto shared = SharedStatus::initial(config);
    FixedClock clock{kGraceStart, "2026-12"};
    PublishedTexts last;
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    const state::Grace running{kGraceStart, "idea64.exe", {}, false, std::nullopt, std::nullopt};
    const state::Grace paused{kGraceStart, "idea64.exe", {4, 0}, true, PauseReason::ForegroundAway, kGraceStart + 60s};
    const state::Overridden overridden{"cursor.exe", kGraceStart + 1800s, true};

    const struct {
        const char* what;
        EnforcementState state;
        std::chrono::milliseconds at;
        bool tick;
    } steps[] = {
        {"the first publication", running, 10600ms, false},
        {"the next second", running, 11s, true},
        {"paused: no seconds any more", paused, 60s, false},
        {"running again: seconds again", running, 61s, false},
        {"and the next second", running, 62s, true},
        {"overridden", overridden, 630s, false},
        {"the override's next second", overridden, 631s, true},
        {"the fall", state::Violation{kGraceStart + 700s}, 700s, false},
    };
    for (const auto& step : steps) {
        app.clear();
        clock.set(kGraceStart + step.at);
        publish_status(app, step.state, config, *shared, 12, kOpen, berlin, clock, last);
        const auto emits = app.calls_of("emit");
        ASSERT_EQ(emits.size(), 1u) << step.what;
        EXPECT_EQ(emits[0].second, serialize_status_snapshot(shared->snapshot())) << step.what;
        EXPECT_EQ(app.ticks(), step.tick ? emits : std::vector<Call>{}) << step.what;
    }
}

TEST(StatusSnapshot, InitialRecordAndSettingsView) {
    Config config;
    config.pauses_used_this_month = 1;
    config.overrides_remaining_this_month = 1;
    config.paused_today = true;
    config.mode = Mode::Hardcore;
    config.default_window = {{20, 30}, {5, 0}};
    auto shared = SharedStatus::initial(config);
    EXPECT_EQ(serialize_status_snapshot(shared->snapshot()),
              null_fields("idle", 0, R"("overrides_remaining":1,"pauses_remaining":3,"current_window":null,"paused_today":true})"));
    EXPECT_EQ(shared->sync_status(), (SettingsSyncStatus{"idle", std::nullopt}));

    // An empty watched list suspends monitoring; the view copies the rest.
    config.watched_apps = {"code.exe"};
    EXPECT_EQ(serialize_settings_view(build_settings_view(config)),
              R"({"downtime_start":"20:30","downtime_end":"05:00","grace_seconds":300,"strict_mode":false,)"
              R"("watched_apps":["code.exe"],"mode":"Hardcore","server_url":")" + std::string(DEFAULT_SERVER_URL) +
                  R"(","current_mode":"Hardcore","monitoring_suspended":true,"usage_tracking_enabled":true,)"
                  R"("idle_threshold_secs":180})");
}

TEST(WatchedCatalog, NamesAndSuspension) {
    EXPECT_EQ(find_catalog_entry("idea64.exe"), "IntelliJ IDEA");
    EXPECT_EQ(find_catalog_entry("docker desktop.exe"), "Docker Desktop");
    EXPECT_EQ(find_catalog_entry("IDEA64.EXE"), "IDEA64.EXE");  // exact ids only
    EXPECT_EQ(find_catalog_entry("tool.exe"), "tool.exe");

    Config config;
    for (const auto& app : load_embedded_catalog().apps) config.watched_apps.push_back(app.bundle_id);
    EXPECT_FALSE(monitoring_suspended(config));
    config.watched_apps.push_back("extra.exe");
    EXPECT_FALSE(monitoring_suspended(config));
    config.watched_apps.front() = "Alacritty.exe";
    EXPECT_TRUE(monitoring_suspended(config));
    config.watched_apps.clear();
    EXPECT_TRUE(monitoring_suspended(config));
}

TEST(WatchedCatalog, TheGateNoticesEveryChangeOfTheWatchedList) {
    Config config;
    for (const auto& app : load_embedded_catalog().apps) config.watched_apps.push_back(app.bundle_id);
    CatalogGate gate;
    const std::function<void(Config&)> changes[] = {
        [](Config&) {},
        [](Config& c) { c.watched_apps.push_back("extra.exe"); },
        [](Config& c) { c.watched_apps.front() = "Alacritty.exe"; },  // changed in place
        [](Config& c) { c.watched_apps.front() = load_embedded_catalog().apps.front().bundle_id; },
        [](Config& c) { c.watched_apps.erase(c.watched_apps.begin() + 3); },
        [](Config& c) { c.watched_apps.clear(); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        changes[i](config);
        EXPECT_EQ(gate.monitoring_suspended(config), monitoring_suspended(config)) << "change " << i;
        EXPECT_EQ(gate.monitoring_suspended(config), monitoring_suspended(config)) << "asked again " << i;
    }
}
