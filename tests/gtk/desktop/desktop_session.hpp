// A private desktop for the shell tests, started once per test process before GTK:
// Xvfb, a window manager (openbox), an XEmbed tray host (trayer), a session bus with a
// fake notification service, and temporary home, data, configuration and runtime
// folders. The desktop's default handler for web, mail and phone addresses is a script
// that writes each address it is given to a file. Everything ends with the process.
#pragma once


#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gtk/desktop/child_process.hpp"
#include "tests/support/temp_dir.hpp"

// Xlib's display, without Xlib's macros in every test.
typedef struct _XDisplay Display;

namespace dw::test {

class DesktopSession {
public:
    // Starts the desktop on first use and initialises GTK on it.
    static DesktopSession& get();

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path data_home() const { return root() / "data"; }
    std::filesystem::path config_home() const { return root() / "config"; }
    std::filesystem::path runtime_dir() const { return root() / "runtime"; }

    // The test's own connection to the display, for looking at windows from outside.
    Display* x() const { return x_; }

    // What reached the fake notification service: one JSON object per notification,
    // {"app_name", "summary", "body"}.
    std::vector<std::string> notifications() const;
    // The addresses the desktop's default handler was asked to open.
    std::vector<std::string> opened_urls() const;

    // Stops the fake notification service.
    void stop_notification_service();
    // Stops the tray host, or starts it again; the window manager keeps running.
    void stop_tray_host();
    void start_tray_host();

    ~DesktopSession();

private:
    DesktopSession();
    void start_notification_service();

    TempDir root_;
    std::vector<ChildProcess> children_;
    std::unique_ptr<ChildProcess> notifier_;
    std::unique_ptr<ChildProcess> tray_host_;
    Display* x_ = nullptr;
};

// Waits until `condition` holds, checking it every few milliseconds; false when it did not
// within `limit`.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Runs the GLib main loop of this thread until `condition` holds; false after `limit`.
bool run_loop_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// Saves what the screen shows of the rectangle (root-window coordinates) as a PNG in
// the build's screenshot folder; returns the file.
std::filesystem::path save_screenshot(const std::string& name, int x, int y, int width, int height);

}  // namespace dw::test
