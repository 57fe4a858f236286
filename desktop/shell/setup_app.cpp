#include "desktop/shell/setup_app.hpp"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/app_settings.hpp"
#include "core/diagnostic_text.hpp"
#include "desktop/server/credentials.hpp"
#include "desktop/setup/driver_setup.hpp"
#include "desktop/shell/application.hpp"
#include "desktop/shell/app_data_dir.hpp"
#include "desktop/shell/tray_icon.hpp"
#include "windows/monitor.hpp"

namespace dw {

namespace {

bool linked(const std::filesystem::path& dir) {
    const auto all = load_all_creds(dir / CREDENTIALS_FILE);
    return all && all->device && all->session;
}

// Start at login is turned on once, on the first start; a user who turns it off later is
// not overruled. A failure is reported and the flag set all the same. A settings.json
// that is there but cannot be read was written by an earlier start, which applied the
// default: the user's choice since is unknown, so it is left as it is.
void apply_autostart_default(Application& app, const std::filesystem::path& dir) {
    const auto path = dir / APP_SETTINGS_FILE_NAME;
    const AppSettingsRead read = read_app_settings(path);
    if (read.settings.autostart_default_applied) return;
    if (!read.unreadable) {
        if (auto enabled = app.shell().autostart().enable(); !enabled)
            std::fprintf(stderr, "Failed to enable autostart: %s\n", one_line(enabled.error()).c_str());
    }
    auto saved = update_app_settings(path, [](AppSettings& s) { s.autostart_default_applied = true; });
    if (!saved) std::fprintf(stderr, "Failed to save autostart settings: %s\n", one_line(saved.error()).c_str());
}

}  // namespace

std::string setup_failed_text(const std::string& error) { return "Failed to setup app: " + error; }

std::vector<MenuEntry> build_tray_menu() {
    return {
        {"tray-open", "Open Duskwatch"},
        {"tray-reports", "Reports"},
        {"", "", true},
        {"tray-quit", "Quit Duskwatch"},
    };
}

std::shared_ptr<Window> find_main_window(Application& app) { return app.shell().windows().find(MAIN_WINDOW_LABEL); }

Expected<void, std::string> setup_app(Application& app) {
    Shell& shell = app.shell();

    // A picture that does not decode leaves the icon without one.
    std::shared_ptr<const TrayImage> image;
    if (auto decoded = shell.trays().decode_png(TRAY_ICON_PNG)) image = *decoded;

    // A data folder the program may not use is neither read nor written: the popover says
    // why nothing is watched.
    const auto& refusal = app.options().data_folder_refusal;
    bool is_linked = false;
    if (!refusal) {
        auto dir = app_data_dir(shell);
        if (!dir) return unexpected(std::move(dir).error());
        is_linked = linked(*dir);
        apply_autostart_default(app, *dir);
    }

    auto menu = shell.trays().create_menu(build_tray_menu());
    if (!menu) return unexpected(std::move(menu).error());
    TrayOptions tray;
    tray.id = TRAY_ID;
    tray.tooltip = TRAY_TOOLTIP;
    tray.title = is_linked ? "0" : "";
    tray.image = std::move(image);
    tray.icon_as_template = true;
    tray.menu = std::move(*menu);
    tray.menu_on_left_click = false;
    tray.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    tray.on_icon_event = [&app](const TrayIconEvent& event) { on_tray_icon_event(app, event); };
    if (auto created = shell.trays().create_tray(std::move(tray)); !created) return created;

    if (auto main = find_main_window(app)) main->on_event([&app](WindowEvent& event) { on_main_window_event(app, event); });

    auto state = std::make_shared<AppState>();
    state->idle_source = app.options().idle_source;
    if (refusal) {
        // No monitor and no receiver: no driver can start, after a pairing neither.
        (void)state->start_failure.with([&](std::optional<std::string>& slot) { slot = driver_start_failure_text(*refusal); });
        app.manage(std::move(state));
        return {};
    }

    // Blocks the event loop until the monitor thread is ready or has failed.
    auto [monitor_tx, monitor_rx] = make_monitor_channel();
    if (auto started = spawn_monitor_thread(app.monitor(), std::move(monitor_tx)); !started)
        return unexpected("Failed to start activity monitor: " + started.error());

    // Captured by name: a lambda may not name a structured binding before clang 16.
    (void)state->monitor_receiver.with(
        [&receiver = monitor_rx](std::optional<MonitorReceiver>& slot) { slot = std::move(receiver); });
    start_driver_if_linked(app.driver_setup(state));
    app.manage(std::move(state));
    return {};
}

}  // namespace dw
