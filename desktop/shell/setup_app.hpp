// The setup hook and what the tray, its menu and the popover do afterwards.
//
// setup_app runs once on the main thread when the event loop has started and the hidden
// popover "main" exists: the first-run autostart default, the tray icon and its menu, the
// popover's event handler, the activity monitor (waited for), the application state and
// the driver start if the computer is linked.
#pragma once

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "desktop/shell/tray.hpp"
#include "desktop/shell/window.hpp"

namespace dw {

class Application;

inline constexpr const char* MAIN_WINDOW_LABEL = "main";
inline constexpr const char* TRAY_ID = "main-tray";
inline constexpr const char* TRAY_TOOLTIP = "Duskwatch";

// Any error of setup_app: the shell writes it and ends the process.
std::string setup_failed_text(const std::string& error);

Expected<void, std::string> setup_app(Application& app);

// "tray-open" "Open Duskwatch", "tray-reports" "Reports", a separator, "tray-quit"
// "Quit Duskwatch".
std::vector<MenuEntry> build_tray_menu();

std::shared_ptr<Window> find_main_window(Application& app);

// The handlers, on the main thread.
void on_tray_icon_event(Application& app, const TrayIconEvent& event);
void on_tray_menu_event(Application& app, const std::string& item_id);
void on_main_window_event(Application& app, WindowEvent& event);

// Shows and focuses the "reports" window, or creates it; "Failed to open reports window:
// {}". Callable from any thread: the window work runs on the main thread, a worker waits
// for it.
Expected<void, std::string> open_reports(Application& app);
// The tray's way to it: on the runtime, the result dropped.
void open_reports_task(Application& app);
// Closes an open "reports" window: after sign-out it would go on showing the old
// account's nights. Failures are ignored.
void close_reports(Application& app);

}  // namespace dw
