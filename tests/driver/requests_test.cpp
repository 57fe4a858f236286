// The driver's side of the requests: one per pass, their effects and their replies.
#include "desktop/driver/requests.hpp"

#include <gtest/gtest.h>

#include "core/files.hpp"
#include "desktop/driver/driver_state.hpp"
#include "desktop/server/sync_files.hpp"
#include "tests/support/app_state_probe.hpp"
#include "tests/driver/support/driver_fixture.hpp"
#include "tests/driver/support/stored_events.hpp"

using namespace dw;
using namespace std::chrono_literals;
using test::at;
using Call = test::RecordingAppHandle::Call;

namespace {

class DriverRequests : public test::DriverFixture {
protected:
    // Sends a request that carries a reply channel, runs one pass and takes the reply,
    // which must be there by then.
    template <class Reply, class Make>
    Reply ask(Driver& driver, Make make) {
        auto [tx, rx] = make_reply_channel<Reply>();
        EXPECT_TRUE(request_tx.send(DriverCommand(make(std::move(tx)))));
        driver.run_pass();
        auto reply = rx.recv_for(0ms);
        EXPECT_TRUE(reply) << "no reply after the pass";
        return reply ? std::move(reply).value() : Reply{};
    }

    RequestOutcome set_config(Driver& driver, std::string start, std::string end, std::uint32_t grace,
                              std::string mode) {
        return ask<RequestOutcome>(driver, [&](ReplySender<RequestOutcome> reply) {
            return DriverCommand::SetConfig{std::move(start), std::move(end), grace, std::move(mode), std::move(reply)};
        });
    }
    PauseTodayReply pause(Driver& driver) {
        return ask<PauseTodayReply>(
            driver, [](ReplySender<PauseTodayReply> reply) { return DriverCommand::RequestPauseToday{std::move(reply)}; });
    }

    std::string config_text() {
        auto text = read_file(dir.path() / CONFIG_FILE_NAME);
        return text ? *text : std::string("<none>");
    }
    std::vector<test::StoredEvent> rows(Driver& driver) { return test::stored_events(*driver.state().events); }

    static std::string error_of(const RequestOutcome& outcome) { return outcome ? "<ok>" : outcome.error(); }
};

}  // namespace

TEST_F(DriverRequests, SetConfigRefusalsChangeNothing) {
    // At 20:00 in Berlin, outside the window in force (21:00-06:00).
    struct Case {
        const char* start;
        const char* end;
        std::uint32_t grace;
        const char* mode;
        const char* reply;
    };
    const Case cases[] = {
        {"21:00:00", "06:00", 300, "Public", "Invalid time format"},
        {"21", "06:00", 300, "Public", "Invalid time format"},
        {"21:00", "06:00:00", 300, "Public", "Invalid time format"},
        {"2x:00", "06:00", 300, "Public", "Invalid hour"},
        {":00", "06:00", 300, "Public", "Invalid hour"},
        {"+:00", "06:00", 300, "Public", "Invalid hour"},
        {"-1:00", "06:00", 300, "Public", "Invalid hour"},
        {" 21:00", "06:00", 300, "Public", "Invalid hour"},
        {"++21:00", "06:00", 300, "Public", "Invalid hour"},
        {"4294967296:00", "06:00", 300, "Public", "Invalid hour"},
        {"21:0x", "x6:00", 300, "Public", "Invalid minute"},  // the start minute is read before the end hour
        {"21:00", "06:", 300, "Public", "Invalid minute"},
        {"24:00", "06:00", 300, "Public", "Invalid time"},
        {"21:60", "06:00", 300, "Public", "Invalid time"},
        {"21:00", "06:60", 300, "Public", "Invalid time"},
        {"21:00", "06:00", 59, "Public", "Grace seconds must be between 60 and 300"},
        {"21:00", "06:00", 301, "Public", "Grace seconds must be between 60 and 300"},
        {"21:00", "06:00", 30, "Hardcore", "Grace seconds must be between 60 and 300"},
        {"19:00", "06:00", 300, "Public", "Downtime must start between 20:00 and 22:00"},
        {"21:00", "07:00", 300, "Public", "Downtime must end at 06:00 or earlier"},
        {"22:00", "04:00", 300, "Public", "Downtime must be at least 7 hours"},
        {"21:00", "06:00", 300, "hardcore", "Invalid mode: must be 'Hardcore' or 'Public', got 'hardcore'"},
        {"21:00", "06:00", 300, "", "Invalid mode: must be 'Hardcore' or 'Public', got ''"},
    };
    auto driver = started_driver();
    const Config before = driver->state().config;
    for (const auto& c : cases) {
        const auto outcome = set_config(*driver, c.start, c.end, c.grace, c.mode);
        EXPECT_EQ(error_of(outcome), c.reply) << c.start << "-" << c.end << " " << c.grace << " " << c.mode;
        EXPECT_TRUE(driver->state().publication_mark);
    }
    EXPECT_EQ(driver->state().config, before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
    EXPECT_TRUE(rows(*driver).empty());
}

TEST_F(DriverRequests, SetConfigIsRefusedDuringDowntime) {
    const char* refusal = "Settings can't be changed during downtime -- try again during the day";
    struct Case {
        const char* what;
        const char* utc;
        bool open_window;
        bool paused_today;
    };
    const Case cases[] = {
        {"23:30 local inside the window in force", "2026-12-14T22:30:00Z", false, false},
        {"21:00 local, the window's first minute", "2026-12-14T20:00:00Z", false, false},
        {"05:59 local, its last minute", "2026-12-15T04:59:00Z", false, false},
        {"inside the window with detection paused", "2026-12-14T22:30:00Z", false, true},
        {"an open window at 20:00 local", "2026-12-14T19:00:00Z", true, false},
    };
    for (const auto& c : cases) {
        desktop.set_wall(at(c.utc));
        auto config = test::watching_config();
        config.paused_today = c.paused_today;
        auto driver = started_driver(config);
        if (c.open_window)
            driver->state().open_window =
                OpenWindow{LocalDate{date::year{2026}, date::month{12}, date::day{14}}, at(c.utc), at(c.utc) + 9h,
                           "Europe/Berlin"};
        // A request that would be valid at any other time.
        EXPECT_EQ(error_of(set_config(*driver, "20:00", "05:00", 120, "Hardcore")), refusal) << c.what;
        EXPECT_EQ(driver->state().config, config) << c.what;
        EXPECT_TRUE(rows(*driver).empty()) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
}

TEST_F(DriverRequests, SetConfigAppliesSavesAndRecords) {
    struct Case {
        const char* start;
        const char* end;
        std::uint32_t grace;
        const char* mode;
        DailyWindow window;
        Mode stored_mode;
    };
    const Case cases[] = {
        {"21:00", "06:00", 300, "Hardcore", {{21, 0}, {6, 0}}, Mode::Hardcore},
        {"+21:+00", "+06:00", 60, "Public", {{21, 0}, {6, 0}}, Mode::Public},
        {"021:0030", "05:30", 120, "Honor", {{21, 30}, {5, 30}}, Mode::Public},
        // Only the window in force counts: 20:00 now lies inside the new one.
        {"20:00", "05:00", 90, "Public", {{20, 0}, {5, 0}}, Mode::Public},
    };
    for (const auto& c : cases) {
        for (const char* name : {"events.db", "events.db-wal", "events.db-shm"}) std::filesystem::remove(dir.path() / name);
        auto config = test::watching_config();
        config.weekends_off = true;
        config.windows_by_weekday[5] = DailyWindow{{22, 0}, {6, 0}};
        auto driver = started_driver(config);
        const Instant now = driver->state().clock.now_utc();

        const auto outcome = set_config(*driver, c.start, c.end, c.grace, c.mode);
        ASSERT_TRUE(outcome) << c.start << ": " << outcome.error();

        Config want = config;
        want.default_window = c.window;
        want.grace_seconds = c.grace;
        want.mode = c.stored_mode;
        want.strict_mode = c.stored_mode == Mode::Hardcore;
        EXPECT_EQ(driver->state().config, want) << c.start;
        EXPECT_EQ(config_text(), serialize_config(want)) << c.start;
        EXPECT_EQ(rows(*driver), (std::vector<test::StoredEvent>{
                                     {"config_changed", "{}", "Europe/Berlin", format_rfc3339_offset(now)}}))
            << c.start;
        // Without a session nothing is pushed.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / SYNC_STATE_FILE));
        EXPECT_FALSE(driver->state().last_profile_refresh_at.has_value());
    }
}

TEST_F(DriverRequests, SetConfigWithASessionMarksTheSettingsForThePush) {
    store_session();
    auto driver = started_driver();
    auto& s = driver->state();
    s.sync_state.server_version = 7;
    const Instant now = s.clock.now_utc();

    ASSERT_TRUE(set_config(*driver, "21:30", "06:00", 200, "Public"));
    EXPECT_EQ(load_sync_state(dir.path()), (SyncState{7, true, std::nullopt}));
    EXPECT_TRUE(s.sync_state.dirty);
    // Made due at once, so the profile pass ran later in the same pass.
    ASSERT_TRUE(s.last_profile_refresh_at);
    EXPECT_GE(*s.last_profile_refresh_at, now);
}

TEST_F(DriverRequests, FailedConfigWritesAreReportedAndTheValuesStay) {
    // A folder in the file's place makes every save fail.
    std::filesystem::create_directory(dir.path() / CONFIG_FILE_NAME);
    auto driver = started_driver();
    auto& s = driver->state();

    const auto outcome = set_config(*driver, "21:30", "06:00", 200, "Hardcore");
    EXPECT_EQ(error_of(outcome).rfind("Failed to save config: ", 0), 0u) << error_of(outcome);
    EXPECT_EQ(s.config.default_window, (DailyWindow{{21, 30}, {6, 0}}));
    EXPECT_TRUE(s.config.strict_mode);
    EXPECT_TRUE(rows(*driver).empty());  // the change stops at the failed write

    const auto tracking = ask<RequestOutcome>(*driver, [](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetUsageTracking{false, std::move(reply)};
    });
    EXPECT_EQ(error_of(tracking).rfind("Failed to save config: ", 0), 0u);
    EXPECT_FALSE(s.config.usage_tracking_enabled);

    const auto idle = ask<RequestOutcome>(*driver, [](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetIdleThresholdSecs{300, std::move(reply)};
    });
    EXPECT_EQ(error_of(idle).rfind("Failed to save config: ", 0), 0u);
    EXPECT_EQ(s.config.idle_threshold_secs, 300u);

    // A pause still goes through; only its file write is lost.
    EXPECT_EQ(pause(*driver), (PauseTodayReply{true, 3}));
}

TEST_F(DriverRequests, PauseTodayIsGrantedThenRefused) {
    auto config = test::watching_config();
    config.last_month_key = "2026-12";
    auto driver = started_driver(config);
    auto& s = driver->state();

    EXPECT_EQ(pause(*driver), (PauseTodayReply{true, 3}));
    EXPECT_TRUE(s.config.paused_today);
    EXPECT_EQ(s.config.pauses_used_this_month, 1);
    EXPECT_EQ(config_text(), serialize_config(s.config));
    const auto after_first = rows(*driver);
    ASSERT_EQ(after_first.size(), 1u);
    EXPECT_EQ(after_first[0].type, "pause_used");

    // Already paused tonight: refused, nothing written.
    std::filesystem::remove(dir.path() / CONFIG_FILE_NAME);
    EXPECT_EQ(pause(*driver), (PauseTodayReply{false, 3}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
    EXPECT_EQ(rows(*driver).size(), 1u);

    // Every pause of the month used.
    config.pauses_used_this_month = 4;
    auto spent = started_driver(config);
    EXPECT_EQ(pause(*spent), (PauseTodayReply{false, 0}));
    EXPECT_FALSE(spent->state().config.paused_today);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
    EXPECT_TRUE(spent->state().publication_mark);
}

TEST_F(DriverRequests, OverrideOnlyActsOnACountdown) {
    auto config = test::watching_config();
    config.last_month_key = "2026-12";
    auto driver = started_driver(config);
    auto& s = driver->state();

    // Outside a countdown: nothing changes and nothing is written.
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    driver->run_pass();
    EXPECT_EQ(s.enforcement, EnforcementState(state::Idle{}));
    EXPECT_EQ(s.config, config);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
    EXPECT_TRUE(rows(*driver).empty());
    EXPECT_TRUE(s.publication_mark);

    const Instant now = s.clock.now_utc();
    s.enforcement = state::Grace{now, "code.exe", {}, false, std::nullopt, std::nullopt};
    ASSERT_TRUE(request_tx.send(DriverCommand::RequestOverride{}));
    driver->run_pass();
    EXPECT_EQ(s.enforcement, EnforcementState(state::Overridden{"code.exe", now + 1800s, true}));
    EXPECT_EQ(s.config.overrides_remaining_this_month, 1);
    EXPECT_EQ(config_text(), serialize_config(s.config));
    const auto written = rows(*driver);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].type, "override_used");
}

TEST_F(DriverRequests, WatchedAppsTrackingAndIdleThreshold) {
    auto driver = started_driver();
    auto& s = driver->state();
    auto watched = [&](Catalog catalog) {
        return ask<std::uint32_t>(*driver, [&](ReplySender<std::uint32_t> reply) {
            return DriverCommand::SetWatchedApps{std::move(catalog), std::move(reply)};
        });
    };
    auto outcome_of = [&](auto command) {
        return ask<RequestOutcome>(*driver, [&](ReplySender<RequestOutcome> reply) {
            command.reply = std::move(reply);
            return std::move(command);
        });
    };

    // The catalog already in force: the count, and no rewrite.
    const Catalog embedded = load_embedded_catalog();
    EXPECT_EQ(watched(embedded), embedded.apps.size());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));

    const Catalog small{9, {{"VS Code", "code.exe", "Editors", std::nullopt}, {"Git", "git.exe", "Git", std::nullopt}}};
    EXPECT_EQ(watched(small), 2u);
    EXPECT_EQ(s.config.watched_apps, (std::vector<std::string>{"code.exe", "git.exe"}));
    EXPECT_EQ(config_text(), serialize_config(s.config));

    EXPECT_TRUE(outcome_of(DriverCommand::SetUsageTracking{false, {}}));
    EXPECT_FALSE(s.config.usage_tracking_enabled);
    EXPECT_EQ(config_text(), serialize_config(s.config));

    const char* idle_refusal = "Invalid idle threshold: idle_threshold_secs must be between 60 and 600";
    const struct {
        std::uint32_t seconds;
        bool accepted;
    } thresholds[] = {{59, false}, {60, true}, {600, true}, {601, false}, {0, false}};
    for (const auto& t : thresholds) {
        const std::uint32_t before = s.config.idle_threshold_secs;
        const auto outcome = outcome_of(DriverCommand::SetIdleThresholdSecs{t.seconds, {}});
        EXPECT_EQ(error_of(outcome), t.accepted ? "<ok>" : idle_refusal) << t.seconds;
        EXPECT_EQ(s.config.idle_threshold_secs, t.accepted ? t.seconds : before) << t.seconds;
        EXPECT_EQ(config_text(), serialize_config(s.config)) << t.seconds;
    }
}

TEST_F(DriverRequests, AChangeIsPublishedBeforeItsReply) {
    // The page reads the settings as soon as the reply comes, while the rest of the pass
    // (uploads, the profile pass) may still be waiting on the network.
    store_session();
    auto driver = started_driver();
    auto& s = driver->state();
    auto sent_and_handled = [&](auto make) {
        using Reply = RequestOutcome;
        auto [tx, rx] = make_reply_channel<Reply>();
        EXPECT_TRUE(request_tx.send(DriverCommand(make(std::move(tx)))));
        handle_driver_request(s);
        EXPECT_TRUE(rx.recv_for(0ms));
        return s.shared_status->settings_view();
    };
    auto view = sent_and_handled([](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetConfig{"21:30", "06:00", 120, "Hardcore", std::move(reply)};
    });
    EXPECT_EQ(view.grace_seconds, 120u);
    EXPECT_EQ(view.downtime_start, "21:30");
    EXPECT_EQ(view.current_mode, "Hardcore");
    view = sent_and_handled([](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetUsageTracking{false, std::move(reply)};
    });
    EXPECT_FALSE(view.usage_tracking_enabled);
    view = sent_and_handled([](ReplySender<RequestOutcome> reply) {
        return DriverCommand::SetIdleThresholdSecs{240, std::move(reply)};
    });
    EXPECT_EQ(view.idle_threshold_secs, 240u);
}

TEST_F(DriverRequests, OneRequestPerPassInTheOrderSent) {
    auto driver = started_driver();
    auto& s = driver->state();
    auto [tx1, rx1] = make_reply_channel<RequestOutcome>();
    auto [tx2, rx2] = make_reply_channel<RequestOutcome>();
    ASSERT_TRUE(request_tx.send(DriverCommand::SetIdleThresholdSecs{120, std::move(tx1)}));
    ASSERT_TRUE(request_tx.send(DriverCommand::SetIdleThresholdSecs{300, std::move(tx2)}));

    driver->run_pass();
    EXPECT_EQ(s.config.idle_threshold_secs, 120u);
    driver->run_pass();
    EXPECT_EQ(s.config.idle_threshold_secs, 300u);
    EXPECT_TRUE(rx1.recv_for(0ms));
    EXPECT_TRUE(rx2.recv_for(0ms));

    // No request: the mark is left to the clock block.
    driver->run_pass();
    EXPECT_FALSE(s.publication_mark);
}

TEST_F(DriverRequests, StopHandsTheMonitorReceiverBackAndWritesNothing) {
    auto driver = started_driver();
    app->clear();
    auto [tx, rx] = make_reply_channel<MonitorReceiver>();
    ASSERT_TRUE(request_tx.send(DriverCommand::Stop{std::move(tx)}));
    EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);

    auto receiver = rx.recv_for(0ms);
    ASSERT_TRUE(receiver);
    // The very channel the monitor sends on.
    ASSERT_TRUE(monitor_tx.send(MonitorEvent::ScreenLocked{}));
    EXPECT_EQ(receiver->try_recv(), std::optional<MonitorEvent>(MonitorEvent::ScreenLocked{}));
    EXPECT_EQ(app->calls(), (std::vector<Call>{{"tray_title", "", ""}}));
    EXPECT_TRUE(rows(*driver).empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / CONFIG_FILE_NAME));
    EXPECT_FALSE(test::has_receiver(*app_state));  // the requester puts it back
}

TEST_F(DriverRequests, StopWithoutARequesterPutsTheReceiverIntoTheStartSlot) {
    auto driver = started_driver();
    auto [tx, rx] = make_reply_channel<MonitorReceiver>();
    ASSERT_TRUE(request_tx.send(DriverCommand::Stop{std::move(tx)}));
    rx.release();  // the requester stopped waiting
    EXPECT_EQ(driver->run_pass(), PassOutcome::Stop);

    auto receiver = test::take_receiver(*app_state);
    ASSERT_TRUE(receiver.has_value());
    ASSERT_TRUE(monitor_tx.send(MonitorEvent::ScreenUnlocked{}));
    EXPECT_EQ(receiver->try_recv(), std::optional<MonitorEvent>(MonitorEvent::ScreenUnlocked{}));
}
