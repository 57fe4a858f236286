// get_notification_prefs, set_notification_prefs and send_test_notification: settings.json
// through the process-wide settings lock; they need no driver.
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/app_settings.hpp"
#include "desktop/driver/notifications.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/app_data_dir.hpp"

namespace dw::commands {

namespace {

Expected<std::filesystem::path, std::string> settings_path(Application& app) {
    auto dir = app_data_dir(app.shell());
    if (!dir) return unexpected(std::move(dir).error());
    return *dir / APP_SETTINGS_FILE_NAME;
}

}  // namespace

CommandResult get_notification_prefs(Application& app, const CommandArgs&) {
    auto path = settings_path(app);
    if (!path) return unexpected(std::move(path).error());
    return serialize_notification_prefs(load_app_settings(*path).notifications);
}

CommandResult set_notification_prefs(Application& app, const CommandArgs& args) {
    auto prefs = args.value<NotificationPrefs>("prefs", read_notification_prefs);
    if (!prefs) return unexpected(std::move(prefs).error());
    auto path = settings_path(app);
    if (!path) return unexpected(std::move(path).error());

    // The page sends back the two bookkeeping members it was given, which the driver may
    // have moved on since: a milestone once announced, or a prompt once made, stays so.
    NotificationPrefs stored = *prefs;
    auto saved = update_app_settings(*path, [&](AppSettings& settings) {
        stored.last_milestone_notified =
            std::max(stored.last_milestone_notified, settings.notifications.last_milestone_notified);
        stored.permission_prompted = stored.permission_prompted || settings.notifications.permission_prompted;
        settings.notifications = stored;
    });
    if (!saved) return unexpected(std::move(saved).error());
    return serialize_notification_prefs(stored);
}

CommandResult send_test_notification(Application& app, const CommandArgs&) {
    auto path = settings_path(app);
    if (!path) return unexpected(std::move(path).error());
    if (!load_app_settings(*path).notifications.permission_prompted)
        (void)update_app_settings(*path, [](AppSettings& settings) { settings.notifications.permission_prompted = true; });
    send_notification(app.shell(), NotificationKind::Nabbed, "Duskwatch is watching",
                      "This is what a notification looks like.");
    return std::string("true");
}

}  // namespace dw::commands
