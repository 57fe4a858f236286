// The tray icon in a real tray host, the fallback without one, notifications through the
// session bus, and events to the pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

#include "tests/gtk/support/gtk_shell_fixture.hpp"
#include "tests/gtk/support/input.hpp"
#include "tests/gtk/support/stderr_capture.hpp"

namespace dw::test {
namespace {

constexpr const char* kFixturePage = R"(<!doctype html><html><head><meta charset="UTF-8"><title>fixture</title></head>
<body><div id="app">fixture</div></body></html>)";

// A 32 x 32 image, encoded as the program's own tray image is.
std::vector<std::uint8_t> tray_png() {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(pixbuf, 0xd08030ff);
    gchar* data = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "png", nullptr, nullptr);
    std::vector<std::uint8_t> png(data, data + size);
    g_free(data);
    g_object_unref(pixbuf);
    return png;
}

struct Recorded {
    std::vector<TrayIconEvent> icon;
    std::vector<std::string> menu;
};

std::string describe(const TrayIconEvent& e) {
    const char* kinds[] = {"click", "double", "enter", "move", "leave"};
    const char* buttons[] = {"left", "right", "middle"};
    return std::string(kinds[int(e.kind)]) + " " + buttons[int(e.button)] + (e.state == ButtonState::Up ? " up" : " down");
}

class DesktopServicesTest : public GtkShellTest {
protected:
    explicit DesktopServicesTest(std::chrono::milliseconds tray_host_wait = std::chrono::seconds(5))
        : GtkShellTest(tray_host_wait) {
        pages["/page.html"] = kFixturePage;
    }

    // The program's tray, as the setup hook makes it.
    gtk::GtkTray* make_tray() {
        TrayHost& trays = shell->trays();
        auto image = trays.decode_png(tray_png());
        EXPECT_TRUE(image);
        auto menu = trays.create_menu({{"tray-open", "Open Duskwatch"},
                                       {"tray-reports", "Reports"},
                                       {"", "", true},
                                       {"tray-quit", "Quit Duskwatch"}});
        EXPECT_TRUE(menu);
        TrayOptions options;
        options.id = "main-tray";
        options.tooltip = "Duskwatch";
        options.title = "0";
        options.image = image ? *image : nullptr;
        options.menu = menu ? *menu : nullptr;
        options.on_icon_event = [this](const TrayIconEvent& e) { recorded.icon.push_back(e); };
        options.on_menu_event = [this](const std::string& id) { recorded.menu.push_back(id); };
        EXPECT_TRUE(trays.create_tray(std::move(options)));
        return shell->gtk_trays().find("main-tray");
    }

    Recorded recorded;
};

TEST_F(DesktopServicesTest, TheTrayHostShowsTheIconWhichReportsClicksAndMenuChoices) {
    gtk::GtkTray* tray = make_tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->kind(), gtk::GtkTray::Kind::StatusIcon);
    auto settled = settled_tray_rect(*tray);
    ASSERT_TRUE(settled);
    const TrayRect rect = *settled;
    save_screenshot("tray-icon", int(rect.x) - 64, 0, int(rect.width) + 128, int(rect.y + rect.height) + 8);

    // A click of the left button on the icon, as the user makes it.
    const int cx = int(rect.x + rect.width / 2), cy = int(rect.y + rect.height / 2);
    click(desktop.x(), cx, cy, 1);
    ASSERT_TRUE(run_loop_until([&] { return recorded.icon.size() >= 2; }, kPageLimit));
    EXPECT_EQ(describe(recorded.icon[0]), "click left down");
    EXPECT_EQ(describe(recorded.icon[1]), "click left up");
    EXPECT_EQ(recorded.icon[1].rect, rect);
    EXPECT_TRUE(recorded.menu.empty());

    // The right button opens the menu; the user picks Reports in it.
    click(desktop.x(), cx, cy, 3);
    GtkMenu* menu = tray->menu();
    ASSERT_TRUE(run_loop_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(menu)); }, kPageLimit));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* reports = GTK_WIDGET(g_list_nth_data(items, 1));
    g_list_free(items);
    ASSERT_TRUE(run_loop_until([&] { return gtk_widget_get_mapped(reports) && widget_center(reports); }, kPageLimit));
    if (GdkWindow* popup = gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(menu)))) {
        int x = 0, y = 0;
        gdk_window_get_origin(popup, &x, &y);
        save_screenshot("tray-menu", x, y, gdk_window_get_width(popup), gdk_window_get_height(popup));
    }
    auto at = widget_center(reports);
    move_pointer(desktop.x(), at->x, at->y);
    click(desktop.x(), at->x, at->y, 1);
    ASSERT_TRUE(run_loop_until([&] { return !recorded.menu.empty(); }, kPageLimit));
    EXPECT_EQ(recorded.menu, std::vector<std::string>{"tray-reports"});

    // The driver changes the title from its own thread.
    std::thread([&] { EXPECT_TRUE(shell->tray_by_id("main-tray")->set_title("3")); }).join();
    EXPECT_EQ(tray->title(), "3");
    EXPECT_EQ(shell->tray_by_id("other-tray"), nullptr);
    TrayOptions again;
    again.id = "main-tray";
    EXPECT_FALSE(shell->trays().create_tray(std::move(again))) << "one icon per id";
}

// Without a tray host, and with a short wait for one.
class NoTrayHostTest : public DesktopServicesTest {
protected:
    NoTrayHostTest() : DesktopServicesTest(std::chrono::seconds(1)) { desktop.stop_tray_host(); }
    ~NoTrayHostTest() override { desktop.start_tray_host(); }
};

TEST_F(NoTrayHostTest, ThePopoverShowsOnceAndTheIndicatorsChoicesCountAtThePointer) {
    auto main = open("main", "page.html", false);
    ASSERT_TRUE(main);
    StderrCapture errors;
    gtk::GtkTray* tray = make_tray();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->kind(), gtk::GtkTray::Kind::Indicator);
    ASSERT_TRUE(run_loop_until([&] { return *main->is_visible(); }, kPageLimit));
    EXPECT_EQ(errors.text(), "tray: no tray host showed the icon within 1 s; showing the window\n");
    // Centred in the screen's work area (1280 x 800, the panel's strip aside).
    ASSERT_TRUE(run_loop_until([&] { return main->active(); }, kPageLimit));
    auto position = main->outer_position();
    ASSERT_TRUE(position);
    EXPECT_EQ(position->x, (1280 - 320) / 2);
    screenshot_window("no-tray-host-popover", main->gtk_window());

    // A choice in the indicator's menu counts as made where the pointer is.
    move_pointer(desktop.x(), 400, 300);
    GList* items = gtk_container_get_children(GTK_CONTAINER(tray->menu()));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
    g_list_free(items);
    ASSERT_EQ(recorded.icon.size(), 1u);
    EXPECT_EQ(describe(recorded.icon[0]), "move left up");
    EXPECT_EQ(recorded.icon[0].rect, (TrayRect{400, 300, 0, 0}));
    EXPECT_EQ(recorded.menu, std::vector<std::string>{"tray-open"});
}

TEST_F(DesktopServicesTest, NotificationsReachTheDesktopsService) {
    const auto before = desktop.notifications().size();
    // Shown from the driver's thread, as it does; invalid text is made valid on the way.
    std::thread([&] {
        EXPECT_TRUE(shell->show_notification("Nabbed", "Code was in front past the grace period."));
        EXPECT_TRUE(shell->show_notification("Bad \xff text", "body"));
    }).join();
    ASSERT_TRUE(wait_until([&] { return desktop.notifications().size() >= before + 2; }, kPageLimit));
    auto received = desktop.notifications();
    EXPECT_EQ(nlohmann::json::parse(received[before]),
              (nlohmann::json{{"app_name", "Duskwatch"}, {"summary", "Nabbed"},
                              {"body", "Code was in front past the grace period."}}));
    EXPECT_EQ(nlohmann::json::parse(received[before + 1])["summary"], "Bad \xef\xbf\xbd text");
}

TEST_F(DesktopServicesTest, EventsReachEveryPageThatListensToThem) {
    auto main = open("main", "page.html");
    auto reports = open("reports", "page.html");
    ASSERT_TRUE(main && reports);
    const char* listen = R"(
        const bridge = window.__duskwatch;
        const listen = (event, fn) =>
          bridge.invoke('event.listen', {event, target: 'any', handler: bridge.registerCallback(fn)});
        window.got = [];
        await listen('status-changed', (e) => got.push(e.payload));
        if (bridge.label === 'main') await listen('unlinked', (e) => got.push([e.event, e.payload]));
        return bridge.label;)";
    EXPECT_EQ(run(*main, listen), R"("main")");
    EXPECT_EQ(run(*reports, listen), R"("reports")");

    std::thread([&] {
        EXPECT_TRUE(shell->emit_to_all_pages("status-changed", R"({"state":"grace","streak":3})"));
        EXPECT_TRUE(shell->emit_to_all_pages("unlinked", "null"));
        EXPECT_TRUE(shell->emit_to_all_pages("pairing-expired", "null"));
    }).join();
    ASSERT_TRUE(run_loop_until([&] { return run(*main, "return got.length;") == "2" && run(*reports, "return got.length;") == "1"; },
                               kPageLimit));
    EXPECT_EQ(nlohmann::json::parse(run(*main, "return got;")),
              nlohmann::json::parse(R"([{"state":"grace","streak":3},["unlinked",null]])"));
    EXPECT_EQ(nlohmann::json::parse(run(*reports, "return got;")), nlohmann::json::parse(R"([{"state":"grace","streak":3}])"));

    // A new document starts without the old one's listeners.
    EXPECT_EQ(shell->bridge().listener_count("main", "status-changed"), 1u);
    webkit_web_view_reload(main->view());
    ASSERT_TRUE(run_loop_until([&] { return shell->bridge().listener_count("main", "status-changed") == 0; }, kPageLimit));
    EXPECT_EQ(shell->bridge().listener_count("reports", "status-changed"), 1u);
}

// A hidden page is told no ticks; shown, it gets the newest before it is visible: in a
// window hidden after it showed as in one made hidden, which draws off the screen first.
TEST_F(DesktopServicesTest, AHiddenPageGetsOnlyTheNewestTickAndBeforeItShows) {
    auto main = open("main", "page.html");
    auto reports = open("reports", "page.html", false);
    ASSERT_TRUE(main && reports);
    ASSERT_TRUE(main->hide());
    const char* listen = R"(
        const bridge = window.__duskwatch;
        window.got = [];
        document.addEventListener('visibilitychange', () => got.push(document.visibilityState));
        await bridge.invoke('event.listen', {event: 'status-changed', target: 'any',
          handler: bridge.registerCallback((e) => got.push([e.payload, document.visibilityState]))});
        return document.visibilityState;)";
    const auto visibility = [&](gtk::WebWindow& window) { return run(window, "return document.visibilityState;"); };
    for (gtk::WebWindow* window : {main.get(), reports.get()}) {
        ASSERT_TRUE(run_loop_until([&] { return visibility(*window) == R"("hidden")"; }, kPageLimit)) << window->label();
        EXPECT_EQ(run(*window, listen), R"("hidden")");
    }

    std::thread([&] {
        for (int seconds : {290, 289, 288})
            EXPECT_TRUE(shell->emit_tick_to_all_pages("status-changed", std::to_string(seconds)));
    }).join();
    // Once the main loop has taken the ticks, a page sent one has it before it answers.
    bool taken = false;
    ASSERT_TRUE(shell->main_thread().post([&] { taken = true; }));
    ASSERT_TRUE(run_loop_until([&] { return taken; }, kPageLimit));
    for (gtk::WebWindow* window : {main.get(), reports.get()}) {
        EXPECT_EQ(run(*window, "return got;"), "[]") << window->label();
        ASSERT_TRUE(window->show());
        ASSERT_TRUE(run_loop_until([&] { return visibility(*window) == R"("visible")"; }, kPageLimit)) << window->label();
        EXPECT_EQ(json_of(run(*window, "return {ticks: got.filter(Array.isArray), first: got[0]};")),
                  json_of(R"({"ticks":[[288,"hidden"]],"first":[288,"hidden"]})"))
            << window->label() << " " << run(*window, "return got;");
    }
}

}  // namespace
}  // namespace dw::test
