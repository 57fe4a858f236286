// The whole program on the test desktop: in the test process as its entry assembles it,
// and as the executable a user starts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/updater/update_address.hpp"
#include "gtk/autostart.hpp"
#include "tests/gtk/desktop/child_process.hpp"
#include "tests/gtk/desktop/x_windows.hpp"
#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "tests/gtk/support/input.hpp"
#include "tests/gtk/support/program_fixture.hpp"

namespace dw::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The reply of a command the page makes through the bridge: the value, or {"rejected": text}.
std::string invoke_from(gtk::WebWindow& window, const std::string& command, const std::string& args = "{}") {
    return run_in_page(window.view(), "try { return await window.__duskwatch.invoke(" + nlohmann::json(command).dump() +
                                          ", " + args + "); } catch (e) { return {rejected: e}; }");
}

TEST_F(ProgramTest, StartsHiddenInTheTrayWithItsPopoverPageOnTheBridge) {
    link();
    start();
    auto main = window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(*main->is_visible());
    ASSERT_TRUE(run_loop_until([&] { return tray() && tray()->in_tray(); }, kPageLimit));
    ASSERT_TRUE(wait_loaded(main->view()));
    EXPECT_EQ(webkit_web_view_get_uri(main->view()), std::string("duskwatch://localhost/index.html"));

    // The first start registered the start at login.
    EXPECT_EQ(read_all(desktop.config_home() / "autostart" / "example.duskwatch.desktop"),
              gtk::autostart_entry_text("Duskwatch", gtk::desktop_exec_value(DW_DUSKWATCH, {{"--autostart"}})));

    // Commands through the real bridge and dispatcher, once the driver runs.
    ASSERT_TRUE(run_loop_until([&] { return !json_of(invoke_from(*main, "get_status")).contains("rejected"); }, kPageLimit));
    EXPECT_EQ(json_of(invoke_from(*main, "get_config"))["downtime_start"], "21:00");
    EXPECT_EQ(json_of(invoke_from(*main, "get_notification_prefs")),
              json_of(R"({"quiet":false,"cutoff":true,"nabbed":true,"milestones":true,"account":true,)"
                      R"("permission_prompted":false,"last_milestone_notified":0})"));
    EXPECT_EQ(json_of(invoke_from(*main, "get_status ")), json_of(R"({"rejected":"Command get_status  not found"})"));
    // A name is the whole of what the page sent, shown escaped when it is refused.
    EXPECT_EQ(json_of(invoke_from(*main, std::string("get_status\0xyz", 14))),
              json_of(R"({"rejected":"Command get_status\\x00xyz not found"})"));
    EXPECT_EQ(json_of(run_in_page(main->view(), R"(try { return await window.__duskwatch.invoke('get_status\ud800');)"
                                                R"( } catch (e) { return {rejected: e}; })")),
              json_of(R"({"rejected":"Command get_status\\xed\\xa0\\x80 not found"})"));
    // What the permission table refuses the popover.
    EXPECT_EQ(json_of(invoke_from(*main, "window.close", "{label: 'main'}")),
              json_of(R"({"rejected":"window.close not allowed on window \"main\""})"));
    EXPECT_EQ(json_of(invoke_from(*main, "app.version")), "0.1.7");
    // The updater asks the linked server for a release after this build's (none is offered).
    EXPECT_EQ(json_of(invoke_from(*main, "updater.check")), nullptr);
    const auto build = current_update_target();
    EXPECT_FALSE(peer->requests_to("GET", "/v1/updates/" + build.target + "/" + build.arch + "/0.1.7").empty());

    // Shown from the tray menu before the tray reported where it is: inside the screen.
    choose("Open Duskwatch");
    ASSERT_TRUE(run_loop_until([&] { return main->active(); }, kPageLimit));

    // A left click on the icon hides the popover, the next one shows it again centred under
    // the icon (the panel is at the top), pulled into the work area.
    auto settled = settled_tray_rect(*tray());
    ASSERT_TRUE(settled);
    const TrayRect icon = *settled;
    const int cx = int(icon.x + icon.width / 2), cy = int(icon.y + icon.height / 2);
    click(desktop.x(), cx, cy, 1);
    ASSERT_TRUE(run_loop_until([&] { return !*main->is_visible(); }, kPageLimit));
    click(desktop.x(), cx, cy, 1);
    ASSERT_TRUE(run_loop_until([&] { return *main->is_visible() && main->active(); }, kPageLimit));
    auto monitor = main->current_monitor();
    ASSERT_TRUE(monitor && *monitor);
    const PhysicalRect area = (*monitor)->work_area;
    const int expected_x = std::clamp(int(icon.x) + int(icon.width) / 2 - 320 / 2, area.position.x,
                                      area.position.x + int(area.size.width) - 320);
    const int expected_y = int(icon.y) + int(icon.height);
    // What the window system shows, once it has placed the window.
    ASSERT_TRUE(run_loop_until([&] {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(main->gtk_window())), &frame);
        return frame.x == expected_x && frame.y == expected_y;
    }, kPageLimit)) << "expected at " << expected_x << "," << expected_y;
    EXPECT_EQ(main->outer_position()->x, expected_x);
    screenshot_window("program-popover", main->gtk_window());
    EXPECT_EQ(run_in_page(main->view(), "return window.__testErrors;"), "[]");
}

// The share of a picture's pixels that differ from its commonest colour: nought for a
// blank box.
double drawn_share(GdkPixbuf* shot) {
    const int w = gdk_pixbuf_get_width(shot), h = gdk_pixbuf_get_height(shot);
    const int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* p = pixels + y * stride + x * n;
            ++counts[std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]];
        }
    int commonest = 0;
    for (const auto& [colour, count] : counts) commonest = std::max(commonest, count);
    return w > 0 && h > 0 ? 1.0 - double(commonest) / (double(w) * h) : 0.0;
}

TEST_F(ProgramTest, TheFirstShowingAfterStartPresentsTheDrawnSignInView) {
    start();
    auto main = window("main");
    ASSERT_TRUE(main && wait_loaded(main->view()));
    // The page has made its sign-in view while the popover stayed hidden.
    ASSERT_TRUE(run_loop_until([&] {
        return run_in_page(main->view(), "return !!document.querySelector('.sign-in-box');") == "true";
    }, kPageLimit));
    // Drawn once, it is hidden to WebKit too: it draws no frames until it is shown.
    ASSERT_TRUE(run_loop_until([&] { return !main->drawing_off_screen(); }, kPageLimit));
    EXPECT_FALSE(*main->is_visible());
    EXPECT_EQ(run_in_page(main->view(), "return document.visibilityState;"), "\"hidden\"");
    // The user opens it a while later: by then WebKit has let go of what the view drew
    // (it had after fifteen seconds).
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    run_loop_until([&] { return std::chrono::steady_clock::now() >= later; }, std::chrono::seconds(20));

    // What the screen holds once GTK has drawn the window's first frame: taken when the
    // loop is back from that frame's paint, before any other.
    bool painted = false;
    auto after_draw = +[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return FALSE;
    };
    const gulong handler = g_signal_connect_after(main->gtk_window(), "draw", G_CALLBACK(after_draw), &painted);
    GdkPixbuf* shot = nullptr;
    choose("Open Duskwatch");
    const bool drawn = run_loop_until([&] {
        if (!painted) return false;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(main->gtk_window()));
        gdk_display_sync(gdk_window_get_display(gdk));
        int x = 0, y = 0;
        gdk_window_get_origin(gdk, &x, &y);
        shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(gdk),
                                          gdk_window_get_height(gdk));
        return true;
    }, kPageLimit);
    g_signal_handler_disconnect(main->gtk_window(), handler);
    ASSERT_TRUE(drawn && shot);
    const auto dir = std::filesystem::path(DW_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    gdk_pixbuf_save(shot, (dir / "program-popover-first-frame.png").c_str(), "png", nullptr, nullptr);
    // The sign-in view's text, mark and button, not a blank box.
    EXPECT_GT(drawn_share(shot), 0.02);
    g_object_unref(shot);
    screenshot_window("program-popover-sign-in", main->gtk_window());
}

TEST_F(ProgramTest, TheTrayMenuOpensTheReportsWindowOnceAndThenFocusesIt) {
    start();
    choose("Reports");
    std::shared_ptr<gtk::WebWindow> reports;
    ASSERT_TRUE(run_loop_until([&] { return (reports = window("reports")) && reports->active(); }, kPageLimit));
    ASSERT_TRUE(wait_loaded(reports->view()));
    EXPECT_EQ(webkit_web_view_get_uri(reports->view()), std::string("duskwatch://localhost/reports.html"));
    EXPECT_EQ(gtk_window_get_title(reports->gtk_window()), std::string("Duskwatch Reports"));
    int width = 0, height = 0;
    gtk_window_get_size(reports->gtk_window(), &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_EQ(height, 720);
    screenshot_window("program-reports", reports->gtk_window());

    // Another window takes the focus; the menu brings the same reports window back, and
    // the popover, which stays above every window, gives way to it.
    choose("Open Duskwatch");
    ASSERT_TRUE(run_loop_until([&] { return window("main")->active(); }, kPageLimit));
    choose("Reports");
    ASSERT_TRUE(run_loop_until([&] { return reports->active(); }, kPageLimit));
    EXPECT_EQ(window("reports"), reports);
    ASSERT_TRUE(run_loop_until([&] { return !*window("main")->is_visible(); }, kPageLimit));
    std::size_t windows_labelled_reports = 0;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next)
        if (const char* role = gtk_window_get_role(GTK_WINDOW(it->data)); role && role == std::string("reports"))
            ++windows_labelled_reports;
    g_list_free(toplevels);
    EXPECT_EQ(windows_labelled_reports, 1u);

    // The reports page may close its window (no reply reaches a page that is gone); the
    // next choice makes a new one.
    run_in_page(reports->view(), "window.__duskwatch.invoke('window.close', {label: 'reports'}); return null;");
    ASSERT_TRUE(run_loop_until([&] { return window("reports") == nullptr; }, kPageLimit));
    choose("Reports");
    ASSERT_TRUE(run_loop_until([&] { return window("reports") != nullptr; }, kPageLimit));
    EXPECT_NE(window("reports"), reports);
}

TEST_F(ProgramTest, ThePopoverStaysOpenForItsOwnMenus) {
    start();
    auto main = window("main");
    ASSERT_TRUE(main && wait_loaded(main->view()));
    choose("Open Duskwatch");
    ASSERT_TRUE(run_loop_until([&] { return main->active(); }, kPageLimit));
    // The page's context menu (this build has one) takes the keyboard from the popover.
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(main->view())), &x, &y);
    click(desktop.x(), x + 160, y + 200, 3);
    auto menu_up = [] {
        bool up = false;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next)
            if (gtk_window_get_window_type(GTK_WINDOW(it->data)) == GTK_WINDOW_POPUP &&
                gtk_widget_get_mapped(GTK_WIDGET(it->data)) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(it->data))))
                up = true;
        g_list_free(toplevels);
        return up;
    };
    ASSERT_TRUE(run_loop_until(menu_up, kPageLimit));
    // Whatever the focus change brought has been handled.
    run_loop_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(*main->is_visible());
    press_key(desktop.x(), "Escape");
    ASSERT_TRUE(run_loop_until([&] { return !menu_up(); }, kPageLimit));
    EXPECT_TRUE(*main->is_visible());
}

// A dock along the bottom edge of the test screen takes `height` pixels off the work area.
class BottomDock {
public:
    explicit BottomDock(int height) : window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
        GdkRectangle screen;
        gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
        GtkWindow* dock = GTK_WINDOW(window_);
        gtk_window_set_type_hint(dock, GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_set_decorated(dock, FALSE);
        gtk_window_set_default_size(dock, screen.width, height);
        gtk_window_move(dock, 0, screen.height - height);
        gtk_widget_realize(window_);
        const gulong partial[12] = {0, 0, 0, gulong(height), 0, 0, 0, 0, 0, 0, 0, gulong(screen.width - 1)};
        gdk_property_change(gtk_widget_get_window(window_), gdk_atom_intern("_NET_WM_STRUT_PARTIAL", FALSE),
                            gdk_atom_intern("CARDINAL", FALSE), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(partial), 12);
        gtk_widget_show(window_);
    }
    ~BottomDock() { gtk_widget_destroy(window_); }

private:
    GtkWidget* window_;
};

TEST_F(ProgramTest, TheReportsWindowFitsTheWorkAreaOfASmallScreen) {
    start();
    GdkMonitor* monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle before;
    gdk_monitor_get_workarea(monitor, &before);
    BottomDock dock(240);
    GdkRectangle area;
    ASSERT_TRUE(run_loop_until([&] {
        gdk_monitor_get_workarea(monitor, &area);
        return area.height == before.height - 240;
    }, kPageLimit)) << "work area " << area.height;

    choose("Reports");
    std::shared_ptr<gtk::WebWindow> reports;
    ASSERT_TRUE(run_loop_until([&] { return (reports = window("reports")) && reports->active(); }, kPageLimit));
    GdkRectangle frame{};
    ASSERT_TRUE(run_loop_until([&] {
        gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(reports->gtk_window())), &frame);
        return frame.x >= area.x && frame.y >= area.y && frame.x + frame.width <= area.x + area.width &&
               frame.y + frame.height <= area.y + area.height;
    }, kPageLimit)) << "frame " << frame.x << "," << frame.y << " " << frame.width << "x" << frame.height
                    << " in " << area.x << "," << area.y << " " << area.width << "x" << area.height;
    int width = 0, height = 0;
    gtk_window_get_size(reports->gtk_window(), &width, &height);
    EXPECT_EQ(width, 1100);
    EXPECT_LT(height, 720);
    ASSERT_TRUE(wait_loaded(reports->view()));
    screenshot_window("program-reports-small-screen", reports->gtk_window());
}

TEST_F(ProgramTest, TheDriversEventsReachThePageAndItsNotificationsTheDesktop) {
    link();
    start();
    auto main = window("main");
    ASSERT_TRUE(main && wait_loaded(main->view()));
    ASSERT_TRUE(run_loop_until([&] { return !json_of(invoke_from(*main, "get_status")).contains("rejected"); }, kPageLimit));
    EXPECT_EQ(run_in_page(main->view(), R"(
        const bridge = window.__duskwatch;
        window.statuses = [];
        const handler = bridge.registerCallback((e) => statuses.push(e.payload));
        return typeof await bridge.invoke('event.listen', {event: 'status-changed', target: 'any', handler});)"),
              R"("number")");

    // The page asks the driver for a pause; the driver's new status comes back as an event.
    auto pause = json_of(invoke_from(*main, "request_pause_today"));
    EXPECT_EQ(pause, json_of(R"({"applied":true,"pauses_remaining":3})")) << pause.dump();
    ASSERT_TRUE(run_loop_until([&] {
        auto statuses = json_of(run_in_page(main->view(), "return statuses;"));
        return statuses.is_array() && !statuses.empty() && statuses.back()["paused_today"] == true;
    }, kPageLimit));

    const auto before = desktop.notifications().size();
    EXPECT_EQ(invoke_from(*main, "send_test_notification"), "true");
    ASSERT_TRUE(wait_until([&] { return desktop.notifications().size() > before; }, kPageLimit));
    EXPECT_EQ(json_of(desktop.notifications()[before]),
              json_of(R"({"app_name":"Duskwatch","summary":"Duskwatch is watching",)"
                      R"("body":"This is what a notification looks like."})"));
    EXPECT_EQ(run_in_page(main->view(), "return window.__testErrors;"), "[]");
}

// The executable a user starts, under the same desktop.
class ProgramProcessTest : public ::testing::Test {
protected:
    ProgramProcessTest() : desktop(DesktopSession::get()) {}

    ChildProcess launch(std::vector<std::string> args, const std::filesystem::path& output) {
        std::vector<std::string> argv{DW_DUSKWATCH, "--data-dir", data.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return ChildProcess(ChildOptions{argv, {}, output});
    }

    DesktopSession& desktop;
    TempDir data;
    TempDir logs;
};

TEST_F(ProgramProcessTest, StartsHiddenInTheTrayAndQuitsFromItsMenuWithCodeZero) {
    // A download a killed program left beside itself goes at the next start; one of a
    // program that still runs stays.
    const std::filesystem::path folder = std::filesystem::path(DW_DUSKWATCH).parent_path();
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const auto stale = folder / (".duskwatch.update.tmp." + std::to_string(ended) + ".0");
    const auto running = folder / (".duskwatch.update.tmp." + std::to_string(getpid()) + ".0");
    for (const auto& p : {stale, running}) std::ofstream(p) << std::string(4096, 'x');

    auto program = launch({"--autostart"}, logs.path() / "first");
    std::optional<XWindow> icon;
    ASSERT_TRUE(wait_until([&] {
        for (const XWindow& w : windows_of_process(desktop.x(), program.pid()))
            if (w.embedded && w.viewable && w.width >= 16) icon = w;
        return icon.has_value();
    }, kPageLimit)) << read_all(logs.path() / "first");
    // Nothing but the icon is on the screen (the windows were made before the icon).
    for (const XWindow& w : windows_of_process(desktop.x(), program.pid()))
        EXPECT_TRUE(!w.viewable || w.embedded || w.id == icon->id) << "a visible window " << w.role;
    save_screenshot("program-tray", 1280 - 200, 0, 200, 40);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(running));
    std::filesystem::remove(running);

    // One program per data folder: a second start says so and leaves.
    auto second = launch({}, logs.path() / "second");
    EXPECT_EQ(second.wait_exit(kPageLimit), 0);
    EXPECT_EQ(read_all(logs.path() / "second"), "Duskwatch is already running\n");

    // The user opens the icon's menu and picks its last item, Quit Duskwatch.
    for (const XWindow& w : windows_of_process(desktop.x(), program.pid()))
        if (w.id == icon->id) icon = w;  // where the tray host has it now
    click(desktop.x(), icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    ASSERT_TRUE(wait_until([&] {
        for (const XWindow& w : windows_of_process(desktop.x(), program.pid()))
            if (w.override_redirect && w.viewable && w.height > 40) return true;
        return false;
    }, kPageLimit));
    press_key(desktop.x(), "End");
    press_key(desktop.x(), "Return");
    EXPECT_EQ(program.wait_exit(kPageLimit), 0) << read_all(logs.path() / "first");
    // A start and quit say nothing of GTK's own faults.
    const std::string said = read_all(logs.path() / "first");
    EXPECT_EQ(said.find("-CRITICAL"), std::string::npos) << said;
    EXPECT_EQ(said.find("-WARNING"), std::string::npos) << said;
}

// Whether a page's web process of the program runs (a child of it).
bool has_web_process(pid_t program) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string stat = read_all(entry.path() / "stat");
        const auto name_end = stat.rfind(')');
        if (name_end == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == program) return true;
    }
    return false;
}

// Whether a WebKit helper process (web or network process) of the program has begun to
// run its own executable.
bool has_helper_process(pid_t program) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(program) + "/task", ec)) {
        std::istringstream children(read_all(task.path() / "children"));
        for (pid_t child; children >> child;)
            if (read_all("/proc/" + std::to_string(child) + "/comm").starts_with("WebKit")) return true;
    }
    return false;
}

TEST_F(ProgramProcessTest, IgnoresUnknownArgumentsAndStopsCleanlyOnSignalsWhateverItInherited) {
    struct Case {
        const char* name;
        bool sigint_ignored;
        int signal;
        bool to_group;  // as a terminal's Ctrl-C reaches the job's every process
        // Sent as soon as the first helper process runs, which the same Ctrl-C ends
        // before it has told WebKit its pid; otherwise once the tray icon shows.
        bool at_helper_start = false;
    };
    const Case cases[] = {
        {"Ctrl-C", false, SIGINT, true},
        {"Ctrl-C after a start in the background", true, SIGINT, true},
        {"SIGTERM", false, SIGTERM, false},
        {"SIGTERM with SIGINT ignored", true, SIGTERM, false},
        {"Ctrl-C while a helper process starts", false, SIGINT, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const auto output = logs.path() / (std::string("signal-") + std::to_string(&c - cases));
        ChildProcess program(ChildOptions{{DW_DUSKWATCH, "--data-dir", folder.path().string(), "--bogus", "-x"},
                                          {},
                                          output,
                                          c.sigint_ignored,
                                          true});
        ASSERT_TRUE(wait_until([&] {
            if (c.at_helper_start) return has_helper_process(program.pid());
            for (const XWindow& w : windows_of_process(desktop.x(), program.pid()))
                if (w.embedded && w.viewable) return has_web_process(program.pid());
            return false;
        }, kPageLimit)) << read_all(output);
        ::kill(c.to_group ? -program.pid() : program.pid(), c.signal);
        EXPECT_EQ(program.wait_exit(kPageLimit), 0) << read_all(output);
        const std::string said = read_all(output);
        EXPECT_TRUE(said.starts_with("duskwatch: ignoring unknown argument --bogus\n"
                                     "duskwatch: ignoring unknown argument -x\n"))
            << said;
        // A web process ended by the same Ctrl-C is no crash to report.
        EXPECT_EQ(said.find("web process ended"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace dw::test
