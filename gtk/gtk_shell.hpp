// The shell on this desktop: GTK 3 and WebKitGTK on X11. It holds the program's plug-ins
// (the URL opener, the updater, process control, autostart and notifications) beside the
// main thread, the windows and their web views with the page bridge, the monitors and
// the tray. Made on the main thread after GTK is initialised.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/shell/invoke.hpp"
#include "desktop/shell/shell.hpp"
#include "desktop/shell/shell_operations.hpp"
#include "gtk/autostart.hpp"
#include "gtk/bridge.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/notifier.hpp"
#include "gtk/process_control.hpp"
#include "gtk/render_policy.hpp"
#include "gtk/tray.hpp"
#include "gtk/updater.hpp"
#include "gtk/url_opener.hpp"
#include "gtk/web_views.hpp"
#include "gtk/windows.hpp"

namespace dw::gtk {

struct GtkShellOptions {
    std::string app_name = "Duskwatch";
    std::string version;  // what the pages' version query answers
    std::filesystem::path data_dir;
    // Why `data_dir` may not be used: the folder queries fail with it.
    std::optional<std::string> data_folder_refusal;
    LaunchCommand launch;
    std::vector<std::string> autostart_args;  // the launch arguments of a start at login
    std::filesystem::path autostart_entry;    // the desktop entry's file
    std::filesystem::path runtime_dir;        // session files (the indicator's icon)
    UpdaterSettings updater;  // where updates are announced, their key, the program file
    PageSource pages;
    // The page side of the bridge for a window's label.
    std::function<std::string(std::string_view label)> page_script;
    bool developer_tools = false;
    // What the display offers for rendering; none: asked of the default display.
    std::optional<DisplayOffer> display;
    std::chrono::milliseconds tray_host_wait{5000};
    // Makes the main loop return with the code (runs on the main thread).
    std::function<void(int code)> end_loop;
};

class GtkShell final : public Shell, private BridgeHost, private PageUpdater {
public:
    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Where the pages' commands go (the dispatcher).
    void set_command_handler(std::function<void(CommandCall)> handler);

    // --- AppHandle ---------------------------------------------------------------------
    Expected<std::filesystem::path, std::string> app_data_dir() const override;
    Expected<void, std::string> show_notification(std::string_view title, std::string_view body) override;
    Expected<void, std::string> emit_to_all_pages(std::string_view event, std::string_view payload_json) override;
    Expected<void, std::string> emit_tick_to_all_pages(std::string_view event, std::string_view payload_json) override;
    TrayIcon* tray_by_id(std::string_view id) override;

    // --- Shell -------------------------------------------------------------------------
    MainThread& main_thread() override { return main_; }
    WindowManager& windows() override { return windows_; }
    Monitors& monitors() override { return monitors_; }
    TrayHost& trays() override { return trays_; }
    Autostart& autostart() override { return autostart_; }
    UrlOpener& url_opener() override { return opener_; }
    ProcessControl& process() override { return process_; }

    GtkMainThread& gtk_main_thread() { return main_; }
    GtkWindows& gtk_windows() { return windows_; }
    GtkTrayHost& gtk_trays() { return trays_; }
    XdgAutostart& xdg_autostart() { return autostart_; }
    Bridge& bridge() { return bridge_; }
    const GtkShellOptions& options() const { return options_; }

private:
    void command(CommandCall call) override;
    void operation(const std::string& label, const std::string& operation, const std::string& args_json,
                   CommandReply reply) override;
    bool handles(std::string_view operation) const override;
    void call(const std::string& label, std::string operation, std::string args_json, CommandReply reply) override;
    void no_tray_host();

    GtkShellOptions options_;
    GtkMainThread main_;
    // The plug-ins (the updater follows the bridge).
    DesktopUrlOpener opener_;
    GtkProcessControl process_;
    XdgAutostart autostart_;
    Notifier notifier_;

    std::function<void(CommandCall)> command_handler_;
    Bridge bridge_;
    // After the bridge it sends progress through, so that its running calls end first.
    UpdaterPlugin updater_;
    ShellOperations operations_;
    WebViews views_;
    GtkWindows windows_;
    GtkMonitors monitors_;
    GtkTrayHost trays_;
};

}  // namespace dw::gtk
