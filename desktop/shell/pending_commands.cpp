// Commands offered to the pages whose bodies are still to come. They refuse bad
// arguments as the finished bodies will.
#include "desktop/shell/commands.hpp"

namespace dw::commands {

#define DW_PENDING(name) \
    CommandResult name(Application&, const CommandArgs&) { return not_yet_available(#name); }

DW_PENDING(get_status)
DW_PENDING(get_config)
DW_PENDING(get_settings_sync_status)
DW_PENDING(request_override)
DW_PENDING(request_pause_today)
DW_PENDING(get_catalog)
DW_PENDING(get_watched_apps_catalog)
DW_PENDING(sync_catalog_now)
DW_PENDING(get_wall_settings)
DW_PENDING(start_pairing)
DW_PENDING(open_pairing_url_again)
DW_PENDING(cancel_pairing)
DW_PENDING(sign_out)

#undef DW_PENDING

CommandResult set_config(Application&, const CommandArgs& args) {
    auto start = args.text("downtimeStart");
    if (!start) return unexpected(start.error());
    auto end = args.text("downtimeEnd");
    if (!end) return unexpected(end.error());
    auto grace = args.u32("graceSeconds");
    if (!grace) return unexpected(grace.error());
    auto mode = args.text("mode");
    if (!mode) return unexpected(mode.error());
    return not_yet_available("set_config");
}

CommandResult set_usage_tracking(Application&, const CommandArgs& args) {
    auto enabled = args.boolean("enabled");
    if (!enabled) return unexpected(enabled.error());
    return not_yet_available("set_usage_tracking");
}

CommandResult set_idle_threshold_secs(Application&, const CommandArgs& args) {
    auto seconds = args.u32("seconds");
    if (!seconds) return unexpected(seconds.error());
    return not_yet_available("set_idle_threshold_secs");
}

CommandResult open_wall_url(Application&, const CommandArgs& args) {
    auto url = args.text("url");
    if (!url) return unexpected(url.error());
    return not_yet_available("open_wall_url");
}

CommandResult update_wall_rest_opt_in(Application&, const CommandArgs& args) {
    auto opt_in = args.boolean("optIn");
    if (!opt_in) return unexpected(opt_in.error());
    return not_yet_available("update_wall_rest_opt_in");
}

}  // namespace dw::commands
