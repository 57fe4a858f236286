#include "core/app_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.hpp"
#include "tests/support/temp_dir.hpp"

using namespace dw;

namespace {

const std::string kDefaultAppSettingsText = R"({
  "autostart_default_applied": false,
  "notifications": {
    "quiet": false,
    "cutoff": true,
    "nabbed": true,
    "milestones": true,
    "account": true,
    "permission_prompted": false,
    "last_milestone_notified": 0
  }
})";

AppSettings with_prefs(bool autostart, NotificationPrefs prefs) { return {autostart, prefs}; }

}  // namespace

TEST(AppSettings, DefaultsHaveAFixedPrettyTextWithoutFinalNewline) {
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    ASSERT_TRUE(save_app_settings(path, AppSettings{}));
    EXPECT_EQ(*read_file(path), kDefaultAppSettingsText);
    EXPECT_EQ(serialize_notification_prefs({}),
              R"({"quiet":false,"cutoff":true,"nabbed":true,"milestones":true,"account":true,)"
              R"("permission_prompted":false,"last_milestone_notified":0})");
}

TEST(AppSettings, SavedRecordLoadsBackEqual) {
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    const AppSettings s = with_prefs(true, {true, false, true, false, true, true, -9223372036854775807 - 1});
    ASSERT_TRUE(save_app_settings(path, s));
    EXPECT_EQ(load_app_settings(path), s);
    EXPECT_EQ(*read_notification_prefs(*json::parse(serialize_notification_prefs(s.notifications))), s.notifications);
}

TEST(AppSettings, FileFallbacks) {
    struct Case { const char* name; std::string text; AppSettings want; };
    NotificationPrefs no_cutoff;
    no_cutoff.cutoff = false;
    NotificationPrefs milestone_max;
    milestone_max.last_milestone_notified = 9223372036854775807;
    const AppSettings defaults;
    const Case cases[] = {
        {"no autostart flag", R"({"notifications":{"quiet":true}})", defaults},
        {"only the autostart flag", R"({"autostart_default_applied":true})", with_prefs(true, {})},
        {"one preference", R"({"autostart_default_applied":false,"notifications":{"cutoff":false}})",
         with_prefs(false, no_cutoff)},
        {"extra keys at both levels", R"({"x":[1,{"y":2}],"autostart_default_applied":true,"notifications":{"z":null,"cutoff":false}})",
         with_prefs(true, no_cutoff)},
        {"largest milestone", R"({"autostart_default_applied":false,"notifications":{"last_milestone_notified":9223372036854775807}})",
         with_prefs(false, milestone_max)},
        {"positional forms", R"([true,[false,false]])", with_prefs(true, no_cutoff)},
        {"surrounding whitespace", " \n{\"autostart_default_applied\":true}\r\n\t", with_prefs(true, {})},
        // Everything below gives the defaults for the whole record.
        {"text after the object", R"({"autostart_default_applied":true} x)", defaults},
        {"fraction for the milestone", R"({"autostart_default_applied":true,"notifications":{"last_milestone_notified":7.5}})",
         defaults},
        {"milestone beyond i64", R"({"autostart_default_applied":true,"notifications":{"last_milestone_notified":9223372036854775808}})",
         defaults},
        {"number for a flag", R"({"autostart_default_applied":true,"notifications":{"quiet":1}})", defaults},
        {"key given twice", R"({"autostart_default_applied":true,"autostart_default_applied":true})", defaults},
        {"byte-order mark", "\xEF\xBB\xBF{\"autostart_default_applied\":true}", defaults},
        {"not UTF-8", "{\"autostart_default_applied\":true,\"x\":\"\xFF\"}", defaults},
        {"empty positional form", "[]", defaults},
        {"eight positional preferences", R"([true,[true,true,true,true,true,true,0,1]])", defaults},
        {"empty file", "", defaults},
        {"truncated file", kDefaultAppSettingsText.substr(0, 40), defaults},
    };
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file_atomic(path, c.text));
        EXPECT_EQ(load_app_settings(path), c.want);
    }
    EXPECT_EQ(load_app_settings(dir.path() / "missing.json"), defaults);
    EXPECT_EQ(load_app_settings(dir.path()), defaults) << "a folder cannot be read as the file";
}

TEST(AppSettings, SaveCreatesMissingFolders) {
    test::TempDir dir;
    const auto path = dir.path() / "a" / "b" / "settings.json";
    const AppSettings s = with_prefs(true, {});
    ASSERT_TRUE(save_app_settings(path, s));
    EXPECT_EQ(load_app_settings(path), s);
}

TEST(AppSettings, SaveFailuresNameTheStep) {
    test::TempDir dir;
    ASSERT_TRUE(write_file_atomic(dir.path() / "file", "x"));
    auto r = save_app_settings(dir.path() / "file" / "settings.json", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Failed to create settings dir: ", 0), 0u) << r.error();

    std::filesystem::create_directory(dir.path() / "settings.json");
    r = save_app_settings(dir.path() / "settings.json", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Failed to save settings: ", 0), 0u) << r.error();
}

TEST(AppSettings, AnUpdateThatChangesNothingWritesNothing) {
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    // The user's own layout, an unknown key included: kept while nothing changes.
    const std::string text = R"({"autostart_default_applied":true,"x":1,"notifications":{"quiet":true}})";
    ASSERT_TRUE(write_file_atomic(path, text));
    ASSERT_TRUE(update_app_settings(path, [](AppSettings& s) { s.notifications.last_milestone_notified = 0; }));
    EXPECT_EQ(read_file(path).value_or(std::string()), text);
    // No file: one is made all the same.
    ASSERT_TRUE(update_app_settings(dir.path() / "new.json", [](AppSettings&) {}));
    EXPECT_EQ(read_file(dir.path() / "new.json").value_or(std::string()), kDefaultAppSettingsText);

    ASSERT_TRUE(update_app_settings(path, [](AppSettings& s) { s.notifications.last_milestone_notified = 7; }));
    EXPECT_EQ(load_app_settings(path).notifications.last_milestone_notified, 7);
    EXPECT_TRUE(load_app_settings(path).notifications.quiet);
}

TEST(AppSettings, AnUnreadableFileIsKeptAsideBeforeANewOneIsWritten) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"garbage", [](const std::filesystem::path& p) { ASSERT_TRUE(write_file_atomic(p, "\x01\x02 not json")); }},
        {"valid JSON of another shape", [](const std::filesystem::path& p) { ASSERT_TRUE(write_file_atomic(p, "{}")); }},
        // Tests run as root, who reads a mode-000 file: a folder cannot be read by anyone.
        {"cannot be read", [](const std::filesystem::path& p) { std::filesystem::create_directories(p / "x"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.path() / "settings.json";
        c.make(path);
        const std::string before = read_file(path).value_or(std::string());

        // Reading and an update that changes nothing leave it where it is, silently.
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_app_settings(path).settings, AppSettings{});
        EXPECT_TRUE(read_app_settings(path).unreadable.has_value());
        ASSERT_TRUE(update_app_settings(path, [](AppSettings&) {}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        // A second file already set aside earlier keeps its name too.
        ASSERT_TRUE(write_file_atomic(dir.path() / "settings.json.unreadable-1", "older"));
        testing::internal::CaptureStderr();
        ASSERT_TRUE(update_app_settings(path, [](AppSettings& s) { s.notifications.cutoff = false; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("settings: settings.json could not be read (", 0), 0u) << err;
        EXPECT_TRUE(err.ends_with("); kept as settings.json.unreadable-2\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(read_file(dir.path() / "settings.json.unreadable-1").value_or(std::string()), "older");
        EXPECT_EQ(read_file(dir.path() / "settings.json.unreadable-2").value_or(std::string()), before);
        AppSettings want;
        want.notifications.cutoff = false;
        const auto after = read_app_settings(path);
        EXPECT_EQ(after.settings, want);
        EXPECT_FALSE(after.unreadable.has_value());
    }
}

TEST(AppSettings, ConcurrentUpdatesAreNotLost) {
    test::TempDir dir;
    const auto path = dir.path() / "settings.json";
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                (void)update_app_settings(path, [](AppSettings& s) { ++s.notifications.last_milestone_notified; });
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(load_app_settings(path).notifications.last_milestone_notified, kThreads * kEach);
}

TEST(NotificationPrefsField, KeysOfThePreferences) {
    using F = NotificationPrefsField;
    struct Case { const char* key; std::optional<F> field; };
    for (auto c : {Case{"quiet", F::Quiet}, Case{"cutoff", F::Cutoff}, Case{"nabbed", F::Nabbed},
                   Case{"milestones", F::Milestones}, Case{"account", F::Account},
                   Case{"permission_prompted", F::PermissionPrompted},
                   Case{"last_milestone_notified", F::LastMilestoneNotified}, Case{"Quiet", std::nullopt},
                   Case{"permissionPrompted", std::nullopt}, Case{"", std::nullopt}}) {
        EXPECT_EQ(notification_prefs_field(c.key), c.field) << c.key;
    }
}
