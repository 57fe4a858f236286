#include "desktop/driver/notifications.hpp"

#include <gtest/gtest.h>

#include "core/app_settings.hpp"
#include "core/files.hpp"
#include "tests/support/instants.hpp"
#include "tests/support/recording_app_handle.hpp"
#include "tests/support/temp_dir.hpp"
#include "windows/time_zone.hpp"

using namespace dw;
using Call = test::RecordingAppHandle::Call;

namespace {

class Notifications : public ::testing::Test {
protected:
    std::filesystem::path settings_path() const { return dir.path() / "settings.json"; }
    void write_prefs(const NotificationPrefs& prefs) {
        AppSettings s;
        s.notifications = prefs;
        ASSERT_TRUE(save_app_settings(settings_path(), s));
    }
    NotificationPrefs stored() const { return load_app_settings(settings_path()).notifications; }

    test::TempDir dir;
    test::RecordingAppHandle app{dir.path()};
};

}  // namespace

TEST_F(Notifications, GatesByQuietAndKindFlag) {
    struct Case {
        const char* what;
        NotificationPrefs prefs;
        NotificationKind kind;
        bool shown;
    };
    NotificationPrefs quiet;
    quiet.quiet = true;
    NotificationPrefs no_cutoff;
    no_cutoff.cutoff = false;
    NotificationPrefs no_account;
    no_account.account = false;
    NotificationPrefs no_milestones;
    no_milestones.milestones = false;
    const Case cases[] = {
        {"defaults", {}, NotificationKind::Nabbed, true},
        {"quiet mutes every kind", quiet, NotificationKind::Account, false},
        {"quiet mutes nabbed", quiet, NotificationKind::Nabbed, false},
        {"cutoff off", no_cutoff, NotificationKind::Cutoff, false},
        {"cutoff off, nabbed still on", no_cutoff, NotificationKind::Nabbed, true},
        {"account off", no_account, NotificationKind::Account, false},
        {"milestones off", no_milestones, NotificationKind::Milestones, false},
        {"milestones off, cutoff on", no_milestones, NotificationKind::Cutoff, true},
    };
    for (const auto& c : cases) {
        write_prefs(c.prefs);
        app.clear();
        send_notification(app, c.kind, "Title", "Body");
        std::vector<Call> want;
        if (c.shown) want.push_back({"notify", "Title", "Body"});
        EXPECT_EQ(app.calls(), want) << c.what;
        // Only a notification that got through marks the permission prompt.
        EXPECT_EQ(stored().permission_prompted, c.shown) << c.what;
    }
}

TEST_F(Notifications, FirstNotificationMarksThePromptOnce) {
    send_notification(app, NotificationKind::Nabbed, "Dusk watch", "code.exe at 23:10. The wall knows.");
    EXPECT_EQ(app.calls(), (std::vector<Call>{{"notify", "Dusk watch", "code.exe at 23:10. The wall knows."}}));
    NotificationPrefs want;
    want.permission_prompted = true;
    EXPECT_EQ(stored(), want);  // a fresh settings.json was written with the mark

    // Marked already: a muted notification and a shown one leave the file as it is.
    auto prefs = stored();
    prefs.cutoff = false;
    write_prefs(prefs);
    const auto before = *read_file(settings_path());
    std::filesystem::last_write_time(settings_path(), std::filesystem::file_time_type{});
    send_notification(app, NotificationKind::Cutoff, "Cutoff in 1 minute", "Last commit. We mean it.");
    send_notification(app, NotificationKind::Nabbed, "again", "shown");
    EXPECT_EQ(*read_file(settings_path()), before);
    EXPECT_EQ(std::filesystem::last_write_time(settings_path()), std::filesystem::file_time_type{});
}

TEST_F(Notifications, FailedShowKeepsThePromptMark) {
    app.fail_notifications(true);
    testing::internal::CaptureStderr();
    send_notification(app, NotificationKind::Account, "Device unlinked", "body");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to send notification: notifications unavailable\n");
    EXPECT_TRUE(stored().permission_prompted);
}

TEST_F(Notifications, Milestones) {
    struct Case {
        const char* what;
        std::uint32_t streak;
        std::int64_t last_before;
        bool milestones_on;
        std::vector<Call> shown;
        std::int64_t last_after;
    };
    const Call week{"notify", "7 nights kept", "A week of keeping your word."};
    const Call month{"notify", "30 nights kept", "A month. Most people quit by night nine."};
    const Call hundred{"notify", "100 nights kept", "One hundred nights. Frame it."};
    const Case cases[] = {
        {"two thresholds in one run, in order", 35, 0, true, {week, month}, 30},
        {"only the next one", 100, 30, true, {hundred}, 100},
        {"below the first", 6, 0, true, {}, 0},
        {"exactly the first", 7, 0, true, {week}, 7},
        {"all notified", 250, 100, true, {}, 100},
        {"a lost streak never lowers the mark", 3, 30, true, {}, 30},
        {"switched off still advances", 7, 0, false, {}, 7},
    };
    for (const auto& c : cases) {
        NotificationPrefs prefs;
        prefs.last_milestone_notified = c.last_before;
        prefs.milestones = c.milestones_on;
        prefs.permission_prompted = true;
        write_prefs(prefs);
        app.clear();
        check_milestones(app, c.streak);
        EXPECT_EQ(app.calls(), c.shown) << c.what;
        EXPECT_EQ(stored().last_milestone_notified, c.last_after) << c.what;
    }
    // Switched on again after the muted 7: it does not come back.
    auto prefs = stored();
    prefs.milestones = true;
    write_prefs(prefs);
    app.clear();
    check_milestones(app, 8);
    EXPECT_TRUE(app.calls().empty());
}

TEST(CutoffReminders, ANightOfPasses) {
    // Berlin in December is UTC+1: 21:00 local is 20:00Z.
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    std::optional<ReminderKey> r15, r1;
    struct Pass {
        const char* at;
        TimeOfDay start;
        const char* title;  // nullptr: nothing due
        const char* body;
    };
    const Pass passes[] = {
        {"2026-12-14T19:43:59Z", {21, 0}, nullptr, nullptr},  // d = 961
        {"2026-12-14T19:43:59.950Z", {21, 0}, "Cutoff in 15 minutes", "Wrap it up. 21:00 is the line."},  // d = 960
        {"2026-12-14T19:44:00Z", {21, 0}, nullptr, nullptr},
        {"2026-12-14T19:50:00Z", {21, 0}, nullptr, nullptr},
        {"2026-12-14T19:57:59Z", {21, 0}, nullptr, nullptr},  // d = 121
        {"2026-12-14T19:58:00Z", {21, 0}, "Cutoff in 1 minute", "Last commit. We mean it."},
        {"2026-12-14T19:59:59Z", {21, 0}, nullptr, nullptr},
        {"2026-12-14T20:00:00Z", {21, 0}, nullptr, nullptr},  // the next start is tomorrow's
        // The start moved to 21:30 after the 21:00 reminders: both come again for it.
        {"2026-12-14T20:14:00Z", {21, 30}, "Cutoff in 15 minutes", "Wrap it up. 21:30 is the line."},
        {"2026-12-14T20:28:30Z", {21, 30}, "Cutoff in 1 minute", "Last commit. We mean it."},
        {"2026-12-14T20:29:00Z", {21, 30}, nullptr, nullptr},
        // The next day has a key of its own.
        {"2026-12-15T19:45:00Z", {21, 0}, "Cutoff in 15 minutes", "Wrap it up. 21:00 is the line."},
    };
    for (const auto& p : passes) {
        auto due = due_cutoff_reminder(test::at(p.at), berlin, p.start, r15, r1);
        if (!p.title) {
            EXPECT_EQ(due, std::nullopt) << p.at;
            continue;
        }
        ASSERT_TRUE(due) << p.at;
        EXPECT_EQ(due->title, p.title) << p.at;
        EXPECT_EQ(due->body, p.body) << p.at;
    }
}

TEST(CutoffReminders, RestartsAndUnresolvableStarts) {
    const date::time_zone* berlin = find_time_zone("Europe/Berlin");
    struct Case {
        const char* what;
        const char* at;
        TimeOfDay start;
        const char* title;
    };
    const Case cases[] = {
        {"restart at 20:50: too late for the 15-minute one", "2026-12-14T19:50:00Z", {21, 0}, nullptr},
        {"restart at 20:45 repeats it", "2026-12-14T19:45:00Z", {21, 0}, "Cutoff in 15 minutes"},
        {"between the two reminders", "2026-12-14T19:46:01Z", {21, 0}, nullptr},  // d = 839
        // Read naively, either start would be 900 s away.
        {"start in the spring gap", "2026-03-29T01:15:00Z", {2, 30}, nullptr},
        {"start repeated in autumn", "2026-10-25T00:15:00Z", {2, 30}, nullptr},
        {"UTC", "2026-12-14T20:44:00Z", {21, 0}, "Cutoff in 15 minutes"},
    };
    for (const auto& c : cases) {
        std::optional<ReminderKey> r15, r1;
        const date::time_zone* zone = std::string_view(c.what) == "UTC" ? utc_time_zone() : berlin;
        auto due = due_cutoff_reminder(test::at(c.at), zone, c.start, r15, r1);
        if (!c.title) {
            EXPECT_EQ(due, std::nullopt) << c.what;
        } else {
            ASSERT_TRUE(due) << c.what;
            EXPECT_EQ(due->title, c.title) << c.what;
        }
    }
}
