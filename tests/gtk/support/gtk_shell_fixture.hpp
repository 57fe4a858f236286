// The GTK shell on the test desktop, serving fixture pages with the real page side of
// the bridge, with the commands of the pages answered by a recording stand-in of the
// dispatcher ("echo" answers its window label and arguments, everything else is not
// found). Its updater asks a test peer, which offers nothing until told, on behalf of
// a program file of version 0.1.7 in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/gtk_shell.hpp"
#include "testpeer/peer.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {

inline constexpr auto kPageLimit = std::chrono::seconds(60);

// Records a page's console errors and uncaught failures in window.__testErrors; put in
// front of the real page side of the bridge in every page the tests open.
extern const char* const kErrorCapture;

struct RecordedCall {
    std::string command;
    std::string args_json;
    std::string window_label;
};

// Runs `body` (the body of an async function) in the page and gives its result as JSON,
// or "error: ..." when it threw.
std::string run_in_page(WebKitWebView* view, const std::string& body,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// A reply's JSON, or a discarded value when it is not JSON.
inline nlohmann::json json_of(const std::string& text) { return nlohmann::json::parse(text, nullptr, false); }

// Waits until the view has finished loading its page.
bool wait_loaded(WebKitWebView* view, std::chrono::milliseconds limit = kPageLimit);

// The tray icon's rectangle once the tray host shows it and has stopped moving it (a
// tray host lays its icons out again as they arrive); none when that did not happen.
std::optional<TrayRect> settled_tray_rect(gtk::GtkTray& tray);

// The window's frame as the screen shows it, saved under `name`.
void screenshot_window(const std::string& name, GtkWindow* window);

class GtkShellTest : public ::testing::Test {
protected:
    // `update_key`: the updater's key setting; empty: the program's own. `display`: what
    // the display is taken to offer for rendering; none: what the test desktop offers.
    explicit GtkShellTest(std::chrono::milliseconds tray_host_wait = std::chrono::seconds(5),
                          std::string update_key = {}, std::optional<gtk::DisplayOffer> display = {});
    ~GtkShellTest() override;

    // A window with a fixture page, loaded; "main" is shaped as the popover (no frame,
    // not resizable by the user, above the others).
    std::shared_ptr<gtk::WebWindow> open(const std::string& label, const std::string& page, bool visible = true);
    std::string run(gtk::WebWindow& window, const std::string& body) { return run_in_page(window.view(), body); }

    DesktopSession& desktop;
    TempDir data;
    // Fixture pages by request path ("/page.html"), served with the pages' policy.
    std::map<std::string, std::string> pages;
    std::vector<RecordedCall> calls;
    std::optional<int> exit_requested;
    std::unique_ptr<testpeer::Peer> peer;
    TempDir program_folder;
    std::filesystem::path program_file() const { return program_folder.path() / "duskwatch"; }
    std::unique_ptr<gtk::GtkShell> shell;
};

}  // namespace dw::test
