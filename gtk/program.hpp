// The program as `main` assembles it: the GTK shell with its plug-ins (URL opener,
// updater, process control, the tray positioner, autostart with "--autostart",
// notifications), the command dispatcher and the setup hook, around the application
// context; then, on the running main loop, the windows of the context and the setup hook.
// The program's entry and the tests of the whole program both go through here.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/shell/application.hpp"
#include "gtk/gtk_shell.hpp"
#include "ui/native/app_context.hpp"

namespace dw::gtk {

inline constexpr const char* kAutostartArgument = "--autostart";

struct ProgramOptions {
    std::filesystem::path data_dir;
    LaunchCommand launch;
    // Where the start at login is registered; empty: the user's XDG autostart folder.
    std::filesystem::path autostart_entry;
    // The page side of the bridge for a window; empty: the pages' own.
    std::function<std::string(std::string_view label)> page_script;
    ApplicationOptions application;
    std::chrono::milliseconds tray_host_wait{5000};
    // Makes the main loop return with the code (main thread).
    std::function<void(int code)> end_loop;
    // The pages' context menu and inspector; never in a release build.
#ifdef DW_RELEASE_BUILD
    bool developer_tools = false;
#else
    bool developer_tools = true;
#endif
};

// Made and dropped on the main thread; whatever else holds the shell (the driver's
// thread) must have let go of it before the program is dropped, since GTK's windows go
// with the shell.
class Program {
public:
    Program(ProgramOptions options, std::unique_ptr<const ui::AppContext> context);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // On the main loop: creates the windows of the context (the popover "main", hidden)
    // and runs the setup hook. Its error is the setup hook's.
    Expected<void, std::string> start();

    GtkShell& shell() { return *shell_; }
    Application& app() { return *app_; }
    const ui::AppContext& context() const { return *context_; }

private:
    std::filesystem::path executable_;  // the file an update replaces
    std::unique_ptr<const ui::AppContext> context_;
    std::shared_ptr<GtkShell> shell_;
    std::unique_ptr<Application> app_;
};

// The window of the context as the shell makes it.
WebWindowConfig window_config(const ui::WindowConfig& window);

}  // namespace dw::gtk
