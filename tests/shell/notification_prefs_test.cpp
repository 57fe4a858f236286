#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_settings.hpp"
#include "core/files.hpp"
#include "tests/shell/support/shell_fixture.hpp"

namespace dw::test {
namespace {

constexpr const char* kDefaults =
    R"({"quiet":false,"cutoff":true,"nabbed":true,"milestones":true,"account":true,"permission_prompted":false,"last_milestone_notified":0})";

class NotificationPrefsCommands : public ShellTest {
protected:
    std::filesystem::path settings_file() const { return dir.path() / "settings.json"; }
    AppSettings stored() const { return load_app_settings(settings_file()); }
    void store(const AppSettings& s) { ASSERT_TRUE(save_app_settings(settings_file(), s)); }
};

TEST_F(NotificationPrefsCommands, ReadingWithoutAFileGivesTheDefaultsAndCreatesNothing) {
    EXPECT_EQ(describe(invoke("get_notification_prefs")), std::string("ok ") + kDefaults);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));

    ASSERT_TRUE(write_file_atomic(settings_file(), "{not json"));
    EXPECT_EQ(describe(invoke("get_notification_prefs")), std::string("ok ") + kDefaults);
}

TEST_F(NotificationPrefsCommands, MissingMembersTakeTheDefaultsAndTheOtherSettingsStay) {
    AppSettings before;
    before.autostart_default_applied = true;
    before.notifications.cutoff = false;
    store(before);

    EXPECT_EQ(describe(invoke("set_notification_prefs", R"({"prefs":{"quiet":true,"extra":1}})")),
              R"(ok {"quiet":true,"cutoff":true,"nabbed":true,"milestones":true,"account":true,"permission_prompted":false,"last_milestone_notified":0})");
    const AppSettings after = stored();
    EXPECT_TRUE(after.autostart_default_applied);
    EXPECT_TRUE(after.notifications.quiet);
    EXPECT_TRUE(after.notifications.cutoff);
}

TEST_F(NotificationPrefsCommands, AStalePageCopyNeverLowersTheMilestoneOrThePrompt) {
    // The driver announced the 30-night milestone and prompted after the page last read.
    AppSettings driver_wrote;
    driver_wrote.notifications.last_milestone_notified = 30;
    driver_wrote.notifications.permission_prompted = true;
    store(driver_wrote);

    EXPECT_EQ(
        describe(invoke("set_notification_prefs",
                        R"({"prefs":{"quiet":false,"cutoff":false,"nabbed":true,"milestones":true,"account":true,"permission_prompted":false,"last_milestone_notified":7}})")),
        R"(ok {"quiet":false,"cutoff":false,"nabbed":true,"milestones":true,"account":true,"permission_prompted":true,"last_milestone_notified":30})");
    EXPECT_EQ(stored().notifications.last_milestone_notified, 30);
    EXPECT_FALSE(stored().notifications.cutoff);

    // A page that knows of a newer milestone moves it up.
    EXPECT_EQ(describe(invoke("set_notification_prefs", R"({"prefs":{"last_milestone_notified":100}})")),
              R"(ok {"quiet":false,"cutoff":true,"nabbed":true,"milestones":true,"account":true,"permission_prompted":true,"last_milestone_notified":100})");
}

TEST_F(NotificationPrefsCommands, ASaveFailureIsTheSaveText) {
    // The data folder is a file: settings.json cannot be made inside it.
    test::TempDir other;
    const auto blocker = other.path() / "occupied";
    ASSERT_TRUE(write_file_atomic(blocker, "x"));
    auto shell2 = std::make_shared<FakeShell>(blocker);
    Application app2(shell2);
    std::promise<CommandResult> answer;
    shell2->on_main([&] {
        dispatch_command(app2, {"set_notification_prefs", R"({"prefs":{}})", "main",
                                CommandReply([&](CommandResult r) { answer.set_value(std::move(r)); })});
    });
    const auto result = answer.get_future().get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to create settings dir: ") ||
                result.error().starts_with("Failed to save settings: "))
        << result.error();
}

TEST_F(NotificationPrefsCommands, TheSampleMarksThePromptAndObeysThePreferences) {
    struct Case {
        const char* name;
        bool quiet;
        bool nabbed;
        bool shown;
    };
    for (const Case c : {Case{"all on", false, true, true}, Case{"quiet", true, true, false},
                         Case{"nabbed off", false, false, false}}) {
        AppSettings s;
        s.autostart_default_applied = true;
        s.notifications.quiet = c.quiet;
        s.notifications.nabbed = c.nabbed;
        store(s);
        shell->clear_calls();
        EXPECT_EQ(describe(invoke("send_test_notification")), "ok true") << c.name;
        EXPECT_EQ(shell->calls_of("notify").size(), c.shown ? 1u : 0u) << c.name;
        if (c.shown) {
            EXPECT_EQ(shell->calls_of("notify")[0], "notify Duskwatch is watching|This is what a notification looks like.");
        }
        EXPECT_TRUE(stored().notifications.permission_prompted) << c.name;
        EXPECT_TRUE(stored().autostart_default_applied) << c.name;
    }

    // A notifier that fails still answers true.
    store(AppSettings{});
    shell->fail("notify", "no notification service");
    testing::internal::CaptureStderr();
    EXPECT_EQ(describe(invoke("send_test_notification")), "ok true");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to send notification: no notification service"),
              std::string::npos);
}

TEST_F(NotificationPrefsCommands, WithoutADataFolderEachFailsAndWritesNothing) {
    shell->fail("data_dir", "no home");
    for (const char* command : {"get_notification_prefs", "send_test_notification"})
        EXPECT_EQ(describe(invoke(command)), "err Failed to get app data dir: no home") << command;
    EXPECT_EQ(describe(invoke("set_notification_prefs", R"({"prefs":{}})")), "err Failed to get app data dir: no home");
    EXPECT_TRUE(shell->calls_of("notify").empty());
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

}  // namespace
}  // namespace dw::test
