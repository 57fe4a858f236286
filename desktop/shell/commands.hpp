// The bodies of the commands offered to the pages, by group. Each takes the application
// and the call's arguments and gives the reply's JSON text or the error text; the
// dispatcher (invoke.hpp) decides the thread.
#pragma once

#include "desktop/shell/command_args.hpp"
#include "desktop/shell/command_reply.hpp"

namespace dw {

class Application;

using CommandBody = CommandResult (*)(Application& app, const CommandArgs& args);

namespace commands {

// The reply of a command that answers nothing.
inline constexpr const char* kNull = "null";

// On the main thread.
CommandResult quit_app(Application& app, const CommandArgs& args);
CommandResult reposition_popover(Application& app, const CommandArgs& args);
CommandResult get_launch_at_login(Application& app, const CommandArgs& args);
CommandResult set_launch_at_login(Application& app, const CommandArgs& args);

// Notification preferences.
CommandResult get_notification_prefs(Application& app, const CommandArgs& args);
CommandResult set_notification_prefs(Application& app, const CommandArgs& args);
CommandResult send_test_notification(Application& app, const CommandArgs& args);

// Status and driver settings.
CommandResult get_status(Application& app, const CommandArgs& args);
CommandResult get_config(Application& app, const CommandArgs& args);
CommandResult get_settings_sync_status(Application& app, const CommandArgs& args);
CommandResult set_config(Application& app, const CommandArgs& args);
CommandResult request_override(Application& app, const CommandArgs& args);
CommandResult request_pause_today(Application& app, const CommandArgs& args);
CommandResult set_usage_tracking(Application& app, const CommandArgs& args);
CommandResult set_idle_threshold_secs(Application& app, const CommandArgs& args);

// Catalog.
CommandResult get_catalog(Application& app, const CommandArgs& args);
CommandResult get_watched_apps_catalog(Application& app, const CommandArgs& args);
CommandResult sync_catalog_now(Application& app, const CommandArgs& args);

// Account and pairing.
CommandResult get_wall_settings(Application& app, const CommandArgs& args);
CommandResult open_wall_url(Application& app, const CommandArgs& args);
CommandResult start_pairing(Application& app, const CommandArgs& args);
CommandResult open_pairing_url_again(Application& app, const CommandArgs& args);
CommandResult cancel_pairing(Application& app, const CommandArgs& args);
CommandResult sign_out(Application& app, const CommandArgs& args);
CommandResult update_wall_rest_opt_in(Application& app, const CommandArgs& args);

// Windows.
CommandResult open_reports(Application& app, const CommandArgs& args);

// Reports data. prefetch_reports_data begins the read the reports page asks for as it
// loads, for get_reports_data to hand out.
CommandResult get_reports_data(Application& app, const CommandArgs& args);
void prefetch_reports_data(Application& app);
CommandResult get_local_usage_summary(Application& app, const CommandArgs& args);

}  // namespace commands
}  // namespace dw
