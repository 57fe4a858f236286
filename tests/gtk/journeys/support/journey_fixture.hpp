// A user's journey with the desktop program: the `duskwatch` executable on the test
// desktop (Xvfb, window manager, tray host) in temporary folders, against the test peer
// on loopback, its simulated desktop driven through the control socket on the host clock
// (set and moved by the test), its pages read through WebKit's remote inspector. Every
// step looks at what the page shows and saves a screenshot to the build's folder.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testpeer/peer.hpp"
#include "testpeer/routes_uploads.hpp"
#include "tests/gtk/journeys/support/remote_page.hpp"
#include "tests/gtk/desktop/child_process.hpp"
#include "tests/gtk/desktop/desktop_session.hpp"
#include "tests/gtk/support/input.hpp"
#include "tests/gtk/desktop/x_windows.hpp"
#include "tests/support/temp_dir.hpp"

namespace dw::test {

inline constexpr const char* kEditorPath = "C:\\Program Files\\Microsoft VS Code\\Code.exe";
inline constexpr const char* kBrowserPath = "C:\\Program Files\\Mozilla Firefox\\firefox.exe";
inline constexpr const char* kPopoverUrl = "duskwatch://localhost/index.html";
inline constexpr const char* kReportsUrl = "duskwatch://localhost/reports.html";
inline constexpr auto kStepLimit = std::chrono::seconds(60);

class Journey : public ::testing::Test {
protected:
    Journey();
    ~Journey() override;

    // The peer, on the same port and over the same store as before when it ran already.
    void start_peer();
    // The peer stops answering: nothing listens on its port.
    void stop_peer();

    // A computer linked to a new account on the peer, as a finished pairing leaves it.
    // (config.json names the peer as the server from the start.)
    void link();
    // Starts the program; returns once its tray icon shows and the popover's page can be
    // read. The simulated desktop's clock is then set to `wall` (RFC 3339) in Berlin.
    void launch(const std::string& wall);
    // Starts `executable` as launch does and returns once its tray icon shows; the pages
    // are not read.
    void spawn(const std::string& executable, const std::string& wall);
    // The port the program was given for WebKit's inspector (WEBKIT_INSPECTOR_HTTP_SERVER).
    int inspector_port() const { return inspector_port_; }
    // SIGKILL, as a crash or a power cut.
    void kill_program();
    pid_t pid() const { return program_ ? program_->pid() : -1; }
    std::string program_output() const;

    // The simulated desktop: one request of its control protocol, its reply's "state".
    nlohmann::json desktop_do(const nlohmann::json& request);
    void front(const char* image, const char* description);
    void advance(std::chrono::seconds by);
    // The computer sleeps for that long and wakes again.
    void sleep_for(std::chrono::seconds asleep);
    std::string wall_now();

    // The popover: shown by a click on the tray icon.
    void open_popover();
    // Hidden again, as the page hides it.
    void hide_popover();
    bool popover_shown();
    PageInspector& popover();
    PageInspector& reports();
    // The settings panel, from the popover's footer, on one of its panes ("curfew",
    // "account", ...).
    void open_settings(const std::string& pane = "curfew");
    // The page's text as the user reads it (innerText of the body).
    std::string text(PageInspector& page);
    // Waits until the page's text holds every one of `needles`; the text it last read.
    ::testing::AssertionResult wait_text(PageInspector& page, const std::vector<std::string>& needles,
                                         std::chrono::milliseconds limit = kStepLimit);
    // Where the element's middle is on the screen (the popover opened first).
    std::optional<ScreenPoint> element_point(PageInspector& page, const std::string& role, const std::string& selector);
    // A real click (XTest) in the middle of the element of the page's window: the first
    // that `selector` finds, or the first of them whose text is `label`.
    void click(PageInspector& page, const std::string& role, const std::string& selector);
    void click_text(PageInspector& page, const std::string& role, const std::string& selector, const std::string& label);
    // The seconds the popover's countdown ring says are left, as it tells a screen reader;
    // none while no ring is shown.
    std::optional<int> countdown();
    // The page's expression; a failure fails the test.
    nlohmann::json eval(PageInspector& page, const std::string& expression);
    // Saves the window with this role ("main", "reports") as "journey-<test>-<step>".
    void shot(const std::string& role, const std::string& step);

    std::optional<XWindow> window_with_role(const std::string& role);
    std::optional<XWindow> tray_icon();

    // Once `nights` kept nights have reached the account, its streak is that many (the
    // peer stands in for the server, which counts them).
    void keep_night_on_account(std::uint32_t nights);
    std::vector<testpeer::UploadedEvent> peer_events();
    std::vector<std::string> peer_event_types();

    DesktopSession& desktop;
    TempDir data;
    TempDir logs;
    std::unique_ptr<testpeer::Peer> peer;
    std::optional<testpeer::LinkedAccount> account;
    std::filesystem::path control_socket;

private:
    std::optional<ScreenPoint> point_of(PageInspector& page, const std::string& role, const std::string& element);
    PageInspector& page_at(std::unique_ptr<PageInspector>& slot, const std::string& url);

    std::unique_ptr<ChildProcess> program_;
    int inspector_port_ = 0;
    int peer_port_ = 0;
    int runs_ = 0;
    std::unique_ptr<PageInspector> popover_;
    std::unique_ptr<PageInspector> reports_;
};

}  // namespace dw::test
