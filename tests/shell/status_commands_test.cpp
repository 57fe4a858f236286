// The status and driver-setting commands against a running (stepped) driver.
#include <gtest/gtest.h>

#include <vector>

#include "core/config.hpp"
#include "core/files.hpp"
#include "tests/shell/support/linked_shell.hpp"

namespace dw::test {
namespace {

using namespace std::chrono_literals;

class StatusCommands : public LinkedShellTest {
protected:
    StatusCommands() = default;
    explicit StatusCommands(ApplicationOptions options) : LinkedShellTest(true, std::move(options)) {}

    std::string set_config(const std::string& start, const std::string& end, int grace, const std::string& mode) {
        return describe(invoke_driving("set_config", R"({"downtimeStart":")" + start + R"(","downtimeEnd":")" + end +
                                                         R"(","graceSeconds":)" + std::to_string(grace) +
                                                         R"(,"mode":")" + mode + R"("})"));
    }
    Config stored_config() {
        auto text = read_file(dir.path() / CONFIG_FILE_NAME);
        EXPECT_TRUE(text);
        auto config = parse_config(text ? *text : "");
        EXPECT_TRUE(config);
        return config ? *config : config_default();
    }
};

class UnlinkedStatusCommands : public LinkedShellTest {
protected:
    UnlinkedStatusCommands() : LinkedShellTest(false) {}
};

TEST_F(UnlinkedStatusCommands, WithoutADriverOnlyTheSyncStatusAnswers) {
    EXPECT_EQ(describe(invoke("get_settings_sync_status")), R"(ok {"status":"idle","locked_until":null})");
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"get_status", "{}"},
             {"get_config", "{}"},
             {"request_override", "{}"},
             {"request_pause_today", "{}"},
             {"set_usage_tracking", R"({"enabled":true})"},
             {"set_idle_threshold_secs", R"({"seconds":120})"},
             {"set_config", R"({"downtimeStart":"21:00","downtimeEnd":"06:00","graceSeconds":120,"mode":"Public"})"},
         })
        EXPECT_EQ(describe(invoke(command, args)), "err Driver not initialized") << command;
    // Arguments are still checked first.
    EXPECT_EQ(describe(invoke("set_idle_threshold_secs", R"({"seconds":-1})")),
              "err invalid args `seconds` for command `set_idle_threshold_secs`: invalid value: integer `-1`, expected u32");
}

TEST_F(UnlinkedStatusCommands, AFailedDriverStartIsWhatGetStatusAnswers) {
    const std::string failure = "Failed to initialize driver: Database error: file is not a database";
    (void)state().start_failure.with([&](std::optional<std::string>& slot) { slot = failure; });
    EXPECT_EQ(describe(invoke("get_status")), "err " + failure);
    // The other commands keep their own text.
    EXPECT_EQ(describe(invoke("get_config")), "err Driver not initialized");
}

TEST_F(StatusCommands, TheReadingCommandsCopyWhatTheDriverPublished) {
    auto status = invoke("get_status");
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->starts_with(R"({"state":"idle","streak":0,)")) << *status;
    EXPECT_NE(status->find(R"("overrides_remaining":2,"pauses_remaining":4)"), std::string::npos) << *status;

    auto view = invoke("get_config");
    ASSERT_TRUE(view) << view.error();
    EXPECT_TRUE(view->starts_with(R"({"downtime_start":"21:00","downtime_end":"06:00","grace_seconds":300,"strict_mode":false,"watched_apps":[)"))
        << *view;
    EXPECT_TRUE(view->ends_with(R"("current_mode":"Public","monitoring_suspended":false,"usage_tracking_enabled":true,"idle_threshold_secs":180})"))
        << *view;
    EXPECT_EQ(describe(invoke("get_settings_sync_status")), R"(ok {"status":"idle","locked_until":null})");
}

TEST_F(StatusCommands, SetConfigPassesTheValuesAndTheDriversRefusalsThrough) {
    struct Case {
        const char* start;
        const char* end;
        int grace;
        const char* mode;
        std::string expected;
    };
    for (const auto& c : {
             Case{"2100", "06:00", 120, "Public", "err Invalid time format"},
             Case{"x1:00", "06:00", 120, "Public", "err Invalid hour"},
             Case{"21:y0", "06:00", 120, "Public", "err Invalid minute"},
             Case{"24:00", "06:00", 120, "Public", "err Invalid time"},
             Case{" 21:00", "06:00", 120, "Public", "err Invalid hour"},  // no trimming on the way
             Case{"21:00", "06:00", 59, "Public", "err Grace seconds must be between 60 and 300"},
             Case{"21:00", "06:00", 301, "Public", "err Grace seconds must be between 60 and 300"},
             Case{"19:00", "06:00", 120, "Public", "err Downtime must start between 20:00 and 22:00"},
             Case{"21:00", "07:00", 120, "Public", "err Downtime must end at 06:00 or earlier"},
             Case{"22:00", "04:00", 120, "Public", "err Downtime must be at least 7 hours"},
             Case{"21:00", "06:00", 120, "public",
                  "err Invalid mode: must be 'Hardcore' or 'Public', got 'public'"},
         })
        EXPECT_EQ(set_config(c.start, c.end, c.grace, c.mode), c.expected) << c.start << " " << c.grace << " " << c.mode;

    EXPECT_EQ(set_config("21:30", "05:30", 60, "Hardcore"), "ok null");
    Config config = stored_config();
    EXPECT_EQ(config.grace_seconds, 60u);
    EXPECT_TRUE(config.strict_mode);
    EXPECT_EQ(set_config("21:30", "05:30", 300, "Honor"), "ok null");
    EXPECT_EQ(stored_config().mode, Mode::Public);
    EXPECT_FALSE(stored_config().strict_mode);

    // The view the pages read next shows it once the driver has published again.
    ASSERT_TRUE(driver.pass());
    auto view = invoke("get_config");
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->starts_with(R"({"downtime_start":"21:30","downtime_end":"05:30","grace_seconds":300,"strict_mode":false,)"))
        << *view;
}

TEST_F(StatusCommands, TrackingIdleThresholdPauseAndOverride) {
    EXPECT_EQ(describe(invoke_driving("set_usage_tracking", R"({"enabled":false})")), "ok null");
    EXPECT_FALSE(stored_config().usage_tracking_enabled);

    const std::string out_of_range = "err Invalid idle threshold: idle_threshold_secs must be between 60 and 600";
    for (const auto& [seconds, expected] : std::vector<std::pair<int, std::string>>{
             {59, out_of_range}, {60, "ok null"}, {600, "ok null"}, {601, out_of_range}})
        EXPECT_EQ(describe(invoke_driving("set_idle_threshold_secs", R"({"seconds":)" + std::to_string(seconds) + "}")),
                  expected)
            << seconds;
    EXPECT_EQ(stored_config().idle_threshold_secs, 600u);

    // Granted, then refused the same night with the count unchanged.
    EXPECT_EQ(describe(invoke_driving("request_pause_today")), R"(ok {"applied":true,"pauses_remaining":3})");
    EXPECT_EQ(describe(invoke_driving("request_pause_today")), R"(ok {"applied":false,"pauses_remaining":3})");

    // An override is sent and answered without waiting for the driver.
    EXPECT_EQ(describe(invoke("request_override")), "ok null");
}

class SlowDriver : public StatusCommands {
protected:
    static ApplicationOptions short_wait() {
        ApplicationOptions o;
        o.driver_reply_wait = 200ms;
        return o;
    }
    SlowDriver() : StatusCommands(short_wait()) {}
};

TEST_F(SlowDriver, ARequestNotAnsweredInTimeStillTakesEffect) {
    // The driver takes no pass meanwhile.
    EXPECT_EQ(describe(invoke("set_usage_tracking", R"({"enabled":false})")), "err Driver did not respond in time");
    EXPECT_TRUE(stored_config().usage_tracking_enabled);
    ASSERT_TRUE(driver.pass());
    EXPECT_FALSE(stored_config().usage_tracking_enabled);
}

TEST_F(StatusCommands, EightCommandsWaitingOnTheDriverLeaveTheOthersAnswering) {
    std::vector<PendingCall> waiting;
    for (int i = 0; i < 8; ++i) waiting.push_back(start_command("set_usage_tracking", R"({"enabled":false})"));
    // The driver takes no pass: all eight wait (one for its answer, seven for the lock).
    EXPECT_EQ(describe(invoke("get_notification_prefs")).substr(0, 12), R"(ok {"quiet":)");
    EXPECT_EQ(describe(invoke("get_launch_at_login")), "ok true");
    for (auto& call : waiting) EXPECT_EQ(describe(drive(call)), "ok null");
}

}  // namespace
}  // namespace dw::test
