// The four commands that run on the main thread: quit_app, reposition_popover and the
// start-at-login pair.
#include <string>

#include "desktop/shell/application.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/popover.hpp"

namespace dw::commands {

namespace {
std::string json_bool(bool b) { return b ? "true" : "false"; }
}  // namespace

CommandResult quit_app(Application& app, const CommandArgs&) {
    ProcessControl& process = app.shell().process();
    if (!process.request_exit(0)) process.exit_now(0);
    return std::string(kNull);
}

CommandResult reposition_popover(Application& app, const CommandArgs&) {
    auto window = app.shell().windows().find("main");
    if (!window) return std::string(kNull);
    // A hidden popover stays where it is; it is placed when it is shown.
    if (auto visible = window->is_visible(); visible && *visible) position_popover(app, *window);
    return std::string(kNull);
}

CommandResult get_launch_at_login(Application& app, const CommandArgs&) {
    auto enabled = app.shell().autostart().is_enabled();
    if (!enabled) return unexpected(std::move(enabled).error());
    return json_bool(*enabled);
}

CommandResult set_launch_at_login(Application& app, const CommandArgs& args) {
    auto enabled = args.boolean("enabled");
    if (!enabled) return unexpected(std::move(enabled).error());
    Autostart& autostart = app.shell().autostart();
    auto changed = *enabled ? autostart.enable() : autostart.disable();
    if (!changed) return unexpected(std::move(changed).error());
    // The system may overrule the change; the page shows what holds now.
    auto now = autostart.is_enabled();
    if (!now) return unexpected(std::move(now).error());
    return json_bool(*now);
}

}  // namespace dw::commands
