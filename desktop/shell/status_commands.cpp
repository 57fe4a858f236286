// get_status, get_settings_sync_status, get_config and the five commands that change what
// the driver does. The driver checks every value; these pass the page's values through.
#include <string>

#include "core/json_write.hpp"
#include "desktop/server/sync_files.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/driver_access.hpp"

namespace dw::commands {

namespace {

// The prologue with the managed state.
template <class F>
CommandResult on_driver(Application& app, F&& use) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    return with_driver(**state, std::forward<F>(use));
}

// A request whose answer is success or a message text.
template <class Send>
CommandResult round_trip(Application& app, Send send) {
    const auto wait = app.options().driver_reply_wait;
    return on_driver(app, [&](DriverHandle& handle) -> CommandResult {
        DriverRequester requester = requester_of(handle, wait);
        auto outcome = send(requester);
        if (!outcome) return unexpected(std::move(outcome).error());
        return std::string(kNull);
    });
}

}  // namespace

CommandResult get_status(Application& app, const CommandArgs&) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    auto status = with_driver(**state, [](DriverHandle& handle) -> CommandResult {
        return serialize_status_snapshot(handle.published->snapshot());
    });
    if (status || status.error() != DRIVER_NOT_INITIALIZED_TEXT) return status;
    // A linked computer whose driver could not start: the pages say why monitoring is off.
    auto failure = (*state)->start_failure.with([](std::optional<std::string>& text) { return text; });
    if (failure && *failure) return unexpected(std::move(**failure));
    return status;
}

CommandResult get_settings_sync_status(Application& app, const CommandArgs&) {
    auto state = managed_state(app);
    if (!state) return unexpected(std::move(state).error());
    // No driver: the idle record.
    auto status = (*state)->driver.with([](std::optional<DriverHandle>& handle) {
        return handle ? handle->published->sync_status() : SettingsSyncStatus{};
    });
    if (!status) return unexpected(lock_error(status.error()));
    std::string out;
    serialize_sync_status(*status, out);
    return out;
}

CommandResult get_config(Application& app, const CommandArgs&) {
    return on_driver(app, [](DriverHandle& handle) -> CommandResult {
        return serialize_settings_view(copy_config_view(*handle.published));
    });
}

CommandResult set_config(Application& app, const CommandArgs& args) {
    auto start = args.text("downtimeStart");
    if (!start) return unexpected(start.error());
    auto end = args.text("downtimeEnd");
    if (!end) return unexpected(end.error());
    auto grace = args.u32("graceSeconds");
    if (!grace) return unexpected(grace.error());
    auto mode = args.text("mode");
    if (!mode) return unexpected(mode.error());
    return round_trip(app, [&](DriverRequester& r) {
        return r.set_config(std::move(*start), std::move(*end), *grace, std::move(*mode));
    });
}

CommandResult request_override(Application& app, const CommandArgs&) {
    return round_trip(app, [](DriverRequester& r) { return r.request_override(); });
}

CommandResult request_pause_today(Application& app, const CommandArgs&) {
    const auto wait = app.options().driver_reply_wait;
    return on_driver(app, [&](DriverHandle& handle) -> CommandResult {
        auto reply = requester_of(handle, wait).request_pause_today();
        if (!reply) return unexpected(std::move(reply).error());
        json::Ordered j = json::Ordered::object();
        j["applied"] = reply->applied;
        j["pauses_remaining"] = reply->pauses_remaining;
        return json::dump_compact(j);
    });
}

CommandResult set_usage_tracking(Application& app, const CommandArgs& args) {
    auto enabled = args.boolean("enabled");
    if (!enabled) return unexpected(enabled.error());
    return round_trip(app, [&](DriverRequester& r) { return r.set_usage_tracking(*enabled); });
}

CommandResult set_idle_threshold_secs(Application& app, const CommandArgs& args) {
    auto seconds = args.u32("seconds");
    if (!seconds) return unexpected(seconds.error());
    return round_trip(app, [&](DriverRequester& r) { return r.set_idle_threshold_secs(*seconds); });
}

}  // namespace dw::commands
